#pragma once
// Helpers shared by the codec tests: decoded messages as plain values, and feeding a stream
// to a decoder in chosen pieces.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "ZVZovCodec.h"

struct Msg {
    uint32_t kind = 0;
    uint32_t contentType = 0;
    std::string body;
    bool operator==(const Msg& o) const {
        return kind == o.kind && contentType == o.contentType && body == o.body;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Msg& m) {
    return os << "{kind " << m.kind << ", type " << m.contentType << ", " << m.body.size() << " bytes}";
}

inline std::string FromHex(const std::string& hex) {
    std::string out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Lines "kind type hex" as printed by zvzov_peer.py.
inline std::vector<Msg> ParseMessageLines(const std::string& text) {
    std::vector<Msg> out;
    std::istringstream in(text);
    std::string hex;
    Msg m;
    while (in >> m.kind >> m.contentType >> hex) {
        m.body = FromHex(hex);
        out.push_back(m);
    }
    return out;
}

// Owns a decoder and collects what it yields.
class Decoder {
public:
    explicit Decoder(int maxMessageLength = 1 << 20) : d_(ZVZovDecoderCreate(maxMessageLength, nullptr)) {}
    ~Decoder() { d_->Destroy(d_); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    int Feed(const std::string& bytes) {
        CommonStackMessage chunk{0, 0, const_cast<char*>(bytes.data()), static_cast<int32_t>(bytes.size())};
        return d_->Feed(d_, &chunk);
    }
    // Takes every completed message.
    std::vector<Msg> Drain(std::vector<std::string>* headers = nullptr) {
        std::vector<Msg> out;
        CommonStackMsgInfo info{};
        while (CommonStackMessage* m = d_->Next(d_, &info)) {
            out.push_back({m->kind, m->contentType, std::string(m->data, m->length)});
            if (headers) headers->push_back(std::string(info.headerText, info.headerLength - 1));
            d_->FreeMessage(d_, m);
        }
        return out;
    }
    CommonStackDecoder* get() { return d_; }

private:
    CommonStackDecoder* d_;
};
