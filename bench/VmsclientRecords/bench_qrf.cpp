// QRF recording speed: a whole 10 s recording (database row, frames, index, sync) against
// fwrite and fdatasync of the same packets, and opening and seeking in a two-hour recording.
#include "BenchRatios.h"
#include "DBStorage.h"
#include "QrfFormat.h"
#include "RecordFileIndex.h"
#include "RecordFileWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

struct Packet {
    std::string bytes;
    bool key;
};

std::string Folder() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/bench_qrf.XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

// Access units split at their delimiters (ffmpeg is asked to write them).
std::vector<Packet> Split(const std::string& s) {
    std::vector<Packet> out;
    size_t start = std::string::npos;
    bool key = false;
    for (size_t i = 0; i + 4 < s.size(); ++i) {
        if (s[i] || s[i + 1] || s[i + 2] != 1) continue;
        const int type = uint8_t(s[i + 3]) & 0x1F;
        const size_t code = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
        if (type == 9) {
            if (start != std::string::npos) out.push_back({s.substr(start, code - start), key});
            start = code;
            key = false;
        }
        if (type == 5) key = true;
    }
    if (start != std::string::npos) out.push_back({s.substr(start), key});
    return out;
}

// A 1080p H.264 stream: 10 s from ffmpeg's libx264 when it is installed, otherwise packets of the
// sizes such a stream has (a 250 KB key frame every 50 frames, 40 KB between).
const std::vector<Packet>& Stream1080p() {
    static std::vector<Packet> packets = [] {
        const std::string file = Folder() + "/1080p.h264";
        const std::string cmd =
            "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 10 "
            "-c:v libx264 -preset ultrafast -b:v 8M -g 50 -x264-params aud=1 -f h264 " +
            file + " 2>/dev/null";
        std::vector<Packet> p;
        if (system(cmd.c_str()) == 0) {
            FILE* f = fopen(file.c_str(), "rb");
            std::string all;
            char buf[1 << 16];
            for (size_t n; f && (n = fread(buf, 1, sizeof buf, f)) > 0;) all.append(buf, n);
            if (f) fclose(f);
            p = Split(all);
        }
        if (p.empty()) {
            std::mt19937 rng(7);
            for (int i = 0; i < 250; ++i) {
                std::string b(i % 50 == 0 ? 250000 : 40000, '\0');
                for (char& c : b) c = char(rng());
                p.push_back({std::move(b), i % 50 == 0});
            }
        }
        return p;
    }();
    return packets;
}

int64_t StreamBytes() {
    int64_t n = 0;
    for (const Packet& p : Stream1080p()) n += int64_t(p.bytes.size());
    return n;
}

VMSCLIENT::CDBStorage& Storage() {
    static VMSCLIENT::CDBStorage* db = [] {
        setenv("XDG_DATA_HOME", Folder().c_str(), 1);
        auto* s = new VMSCLIENT::CDBStorage;
        s->Open();
        return s;
    }();
    return *db;
}

// Makes what is written durable, as the end of a recording on a real disk needs.
void SyncFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        fdatasync(fd);
        close(fd);
    }
}

// A whole recording: the row inserted, the frames, the index, the row updated, the file closed
// and its data synced.
void BM_QrfRecording10s(benchmark::State& state) {
    const auto& packets = Stream1080p();
    CRecordFileWriter writer(&Storage());
    DownloadRecord rec{};
    snprintf(rec.szLocalPath, sizeof rec.szLocalPath, "%s/writer.qrf", Folder().c_str());
    strcpy(rec.szStartTime, "2024-01-01 00:00:00");
    for (auto _ : state) {
        writer.OpenRecord("", rec);
        uint32_t i = 0;
        for (const Packet& p : packets) {
            RecordPacketInfo info{p.key ? 1 : 2, 25, int32_t(1000 + i++ / 25), 0, 17, 0};
            writer.InputPacket(reinterpret_cast<const uint8_t*>(p.bytes.data()), int(p.bytes.size()), &info);
        }
        writer.CloseRecord("2024-01-01 00:00:10");
        SyncFile(rec.szLocalPath);
    }
    state.SetBytesProcessed(state.iterations() * StreamBytes());
}
BENCHMARK(BM_QrfRecording10s)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ceiling: the same packets written to a new file with fwrite, synced and closed.
void BM_PlainFwriteSync10s(benchmark::State& state) {
    const auto& packets = Stream1080p();
    const std::string path = Folder() + "/plain.h264";
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "wb");
        for (const Packet& p : packets) fwrite(p.bytes.data(), 1, p.bytes.size(), f);
        fflush(f);
        fdatasync(fileno(f));
        fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * StreamBytes());
}
BENCHMARK(BM_PlainFwriteSync10s)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two hours at 25 fps with a key frame every 2 s: 180000 frames, 3600 index entries.
const std::string& TwoHourRecording() {
    static std::string path = [] {
        const std::string p = Folder() + "/two_hours.qrf";
        FILE* f = fopen(p.c_str(), "wb");
        qrf::QrfFileHeader fh{qrf::kFileMagic, 40, 1, 1, {'2', '0', '2', '4'}};
        qrf::QrfStreamDesc sd{qrf::kStreamVideo, 17, 0, 0, 25, 0, 0};
        fwrite(&fh, sizeof fh, 1, f);
        fwrite(&sd, sizeof sd, 1, f);
        CRecordFileIndex index;
        std::string payload(96, 'v');
        uint64_t pos = 40;
        for (uint32_t i = 0; i < 7200 * 25; ++i) {
            const bool key = i % 50 == 0;
            const uint32_t t = 1700000000 + i / 25;
            if (key) index.Add(t, uint32_t(pos));
            qrf::QrfFrameHeader h{qrf::kFrameMarker,
                                  qrf::FrameWord(qrf::kFrameVideo, key, uint32_t(payload.size())), t};
            fwrite(&h, sizeof h, 1, f);
            fwrite(payload.data(), 1, payload.size(), f);
            pos += sizeof h + payload.size();
        }
        index.AppendIndex(f);
        fclose(f);
        return p;
    }();
    return path;
}

void BM_OpenAndSeekTwoHours(benchmark::State& state) {
    const std::string& path = TwoHourRecording();
    uint32_t percent = 0;
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "rb+");
        CRecordFileIndex index;
        if (!index.LoadOrRepair(f) || index.Count() == 0) state.SkipWithError("no index");
        const auto& e = index.Entries()[index.Count() * (percent++ % 100) / 100];
        fseeko(f, off_t(e.offset), SEEK_SET);
        qrf::QrfFrameHeader h{};
        benchmark::DoNotOptimize(fread(&h, sizeof h, 1, f));
        fclose(f);
    }
}
BENCHMARK(BM_OpenAndSeekTwoHours)->Unit(benchmark::kMicrosecond);

// What a crash costs at the next open: walking every frame header of the two hours.
void BM_ScanTwoHours(benchmark::State& state) {
    const std::string& path = TwoHourRecording();
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "rb");
        CRecordFileIndex index;
        uint64_t end = 0;
        benchmark::DoNotOptimize(index.ScanFrames(f, &end));
        fclose(f);
    }
}
BENCHMARK(BM_ScanTwoHours)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv,
                            {{"BM_QrfRecording10s/real_time", "BM_PlainFwriteSync10s/real_time"}});
}
