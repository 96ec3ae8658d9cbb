// The exported C API: stack instances, client and server objects, and channel operations by
// handle.
#include "CommonStack.h"

#include <unistd.h>

#include <new>

#include "CChannel.h"
#include "CChannelTable.h"
#include "CStackContainer.h"
#include "CTCPClient.h"
#include "CTCPServer.h"
#include "TcpConnectionManage.h"
#include "ZVRefThreadPool.h"
#include "ZVZovCodec.h"

using CMM::CChannelRef;
using CMM::CChannelTable;
using CMM::CStackContainer;
using CMM::CStackHolder;

namespace {

int ProcessorCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    if (n < 1)
        n = sysconf(_SC_NPROCESSORS_CONF);
    return n < 1 ? 1 : static_cast<int>(n);
}

// Null means the ZVZov codec; a triple without both factories cannot make channels.
bool PickParser(const CommonStackParserCallback* parser, CommonStackParserCallback& out) {
    if (parser) {
        out = *parser;
    } else {
        out.createDecoder = ZVZovDecoderCreate;
        out.createEncoder = ZVZovEncoderCreate;
        out.user = nullptr;
    }
    return out.createDecoder && out.createEncoder;
}

}  // namespace

extern "C" {

CommonStackHandle CommonStackInit(int threadCount, int maxMessageLength) {
    // The loop thread and its pooled connections stay until the process exits.
    TcpConnectionManage::Instance();
    if (threadCount < 1)
        threadCount = 2 * ProcessorCount() + 1;
    CStackContainer* container = new (std::nothrow) CStackContainer(threadCount, maxMessageLength);
    if (!container)
        return nullptr;
    // Idle time 0: a worker once started stays.
    container->pool = ZVRefThreadPool::Create(threadCount, 0);
    if (!container->pool) {
        delete container;
        return nullptr;
    }
    CStackHolder* holder = new (std::nothrow) CStackHolder(container);
    if (!holder) {
        delete container;
        return nullptr;
    }
    return holder;
}

void CommonStackUninit(CommonStackHandle stack) {
    if (stack)
        static_cast<CStackHolder*>(stack)->Release();
}

CommonClient* CommonStackCreateCommonClient(CommonStackHandle stack, const CommonStackParserCallback* parser,
                                            int) {
    CommonStackParserCallback triple;
    if (!stack || !PickParser(parser, triple))
        return nullptr;
    return new (std::nothrow) CMM::CTCPClient(static_cast<CStackHolder*>(stack), triple);
}

void CommonStackDestroyCommonClient(CommonClient* client) {
    if (client)
        static_cast<CMM::CTCPClient*>(client)->Destroy();
}

CommonServer* CommonStackCreateCommonServer(CommonStackHandle stack, const CommonStackParserCallback* parser,
                                            const char* name) {
    CommonStackParserCallback triple;
    if (!stack || !PickParser(parser, triple))
        return nullptr;
    return new (std::nothrow) CMM::CTCPServer(static_cast<CStackHolder*>(stack), triple, name);
}

void CommonStackDestroyCommonServer(CommonServer* server) {
    if (server)
        static_cast<CMM::CTCPServer*>(server)->Destroy();
}

int CommonStackSendData(int channel, const CommonStackMessage* message, int encodeArgument,
                        CommonSendDoneCallback done, void* user, void* user2) {
    CChannelRef ref(channel);
    if (!ref)
        return -2;
    return ref->Send(message, encodeArgument, done, user, user2);
}

int CommonStackStartRcvMsg(int channel) {
    CChannelRef ref(channel);
    if (!ref)
        return -2;
    return ref->StartRcvMsg();
}

int CommonStackShutdownChannel(int channel) {
    CChannelTable::Instance().Free(channel);
    return 0;
}

int CommonStackIsConnect(int channel) {
    CChannelRef ref(channel);
    return ref && ref->IsConnect() ? 1 : 0;
}

int CommonStackGetAddress(int channel, CommonStackAddress* out) {
    CChannelRef ref(channel);
    if (!ref)
        return -2;
    if (!out)
        return -1;
    *out = ref->GetAddress();
    return 0;
}

void* CommonStackGetUserData(int channel) {
    CChannelRef ref(channel);
    return ref ? ref->GetUserData() : nullptr;
}

int CommonStackSetUserData(int channel, void* user) {
    CChannelRef ref(channel);
    if (!ref)
        return -2;
    ref->SetUserData(user);
    return 0;
}

}  // extern "C"
