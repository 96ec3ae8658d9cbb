#pragma once
// Camlink's TCP/UDP service: a service object owns its threads and the channels it dials, listens
// on or accepts, and reports new channels, received data and broken channels to one callback.
// Every failure is a result code; nothing is thrown.
#include <cstdint>

namespace NetServiceLib {

// Result codes.
enum {
    NET_OK = 0,
    NET_ERR_GENERAL = 2001,  // not started, no memory, incomplete send
    NET_ERR_BAD_ARGUMENT = 2002,
    NET_ERR_POOL_FULL = 2003,
    NET_ERR_ALREADY_STARTED = 2004,
    NET_ERR_SOCKET_CREATE = 2005,
    NET_ERR_BIND = 2006,
    NET_ERR_CHANNEL_LIMIT = 2007,  // channel limit reached, or the service is stopping
    NET_ERR_SOCKET_START = 2008,
    NET_ERR_TOO_MANY_SERVICES = 2009,
    NET_ERR_THREAD_NOT_FOUND = 2011,
    NET_ERR_SOCKET_GONE = 2012,
    NET_ERR_CONNECT = 2013,  // connect failed or timed out
    NET_ERR_CHANNEL_SETUP = 2014,
    NET_ERR_NO_CALLBACK = 2015,
    NET_ERR_NO_SOCKET = 2016,
    NET_ERR_NOT_OPEN = 2017,
};

// Callback events.
enum {
    NET_EVENT_NEW_CHANNEL = 0,       // an accepted connection, or the first datagram of a new UDP peer
    NET_EVENT_DATA = 1,              // data points into the channel's receive buffer, for the call only
    NET_EVENT_BROKEN = 4,            // the channel ended: once per channel, whoever closed it
    NET_EVENT_RECONNECT_FAILED = 5,  // automatic reconnection of a dialled channel failed
    NET_EVENT_RECONNECTED = 6,
};

enum { NET_TYPE_TCP = 0, NET_TYPE_UDP = 1 };

constexpr int kNetMaxSend = 8192;  // bytes per Send, and per receive
constexpr int kNetLocalAddressSize = 16;
constexpr int kNetPeerAddressSize = 256;

class ISocketChannel;

// Called on the service's threads, several at once for different channels, one at a time for
// one channel. A callback may close its own channel; it must not stop or delete the service.
typedef int (*NetServiceCallback)(ISocketChannel* channel, void* user, int event, const char* data,
                                  int length);

// A channel belongs to its service, which deletes it some time after it was closed: a closed
// channel may still be passed to the callback once (event 4), never after that.
class ISocketChannel {
public:
    // address: room for kNetLocalAddressSize bytes.
    virtual int GetLocalAddress(char* address, uint16_t* port) = 0;
    // address: room for kNetPeerAddressSize bytes.
    virtual int GetPeerAddress(char* address, uint16_t* port) = 0;
    // 0 when every byte went out; 2002 no socket, no data or more than 8192 bytes; 2017 channel not
    // open; 2001 not all bytes sent (a peer that does not read makes it fail after about 9 s).
    virtual int Send(const char* data, int length) = 0;
    // Waits for a delivery in progress on the channel (unless called from it) and closes it.
    virtual int Close() = 0;
    // As Close, without waiting for a delivery in progress.
    virtual int CloseNoWait() = 0;
    // The listening channel of an accepted channel or a UDP peer; null otherwise.
    virtual ISocketChannel* GetParent() = 0;
    virtual bool IsUdp() = 0;
    virtual void SetUserId(int32_t id) = 0;
    virtual int32_t GetUserId() = 0;
    // A broken dialled TCP channel connects again: 0, and the service receives on it again
    // shortly; 2002 otherwise.
    virtual int Reconnect() = 0;
    virtual int SetSendBufferSize(int bytes) = 0;
    virtual int SetReceiveBufferSize(int bytes) = 0;
    virtual int SetBlocking(bool blocking) = 0;
    // One send call: bytes sent; -1 bad arguments or more than 8192 bytes, -2 wrong state, -3 no
    // socket, -4 the socket refused.
    virtual int RawSend(const char* data, int length) = 0;
    // The socket descriptor, -1 without one.
    virtual int GetSocket() = 0;

protected:
    virtual ~ISocketChannel() = default;
};

class INetService {
public:
    // 0; 2004 already started; 2009 three services already run in the process; 2001 no memory
    // or no threads.
    virtual int Start() = 0;
    // As Start, with 2 receive threads instead of 22.
    virtual int StartLight() = 0;
    // Local address "" (any) or dotted text; port 0 picks one (GetLocalAddress tells it). 0; 2001
    // not started; 2007 channel limit or stopping; 2014 bind or listen failed.
    virtual int Listen(const char* localAddress, uint16_t port, int type, ISocketChannel** channel) = 0;
    // Remote dotted text or host name; local address null, "" or "0..." for any. Gives up after
    // about 3 s. 0; 2001 not started; 2002 no remote address; 2007 channel limit or stopping;
    // 2014 bind or connect failed.
    virtual int Connect(const char* remoteAddress, uint16_t port, const char* localAddress,
                        uint16_t localPort, int type, ISocketChannel** channel) = 0;
    // Closes every channel and joins every thread of the service; channels are freed by the
    // destructor or by the next run. No event is delivered for the channels it closes.
    virtual int Stop() = 0;
    virtual int CloseChannel(ISocketChannel* channel) = 0;
    virtual int SetAutoReconnect(uint8_t on) = 0;
    virtual int SetReconnectOption(uint8_t option) = 0;
    // Every reception refreshes the channel's activity time and state; 2002 for 0.
    virtual int SetRefreshOnReceive(uint16_t on) = 0;
    // Live channels and channels awaiting deletion together; 1 means no limit; 2002 for 0.
    virtual int SetMaxChannels(uint16_t count) = 0;
    virtual int SetCallback(void* user, NetServiceCallback callback) = 0;
    virtual int Reserved() = 0;
    virtual int SetOptionA(int16_t value) = 0;
    virtual int SetOptionB(int16_t value) = 0;
    // Prints the counts; returns the number of channels.
    virtual int PrintStatistics() = 0;
    virtual int Check(int flag) = 0;
    // Stops the service first when it runs. Never from one of its own callbacks.
    virtual ~INetService() = default;
};

}  // namespace NetServiceLib
