/*
 * Fetches the list of games from a lobby server over UDP. A refresh resolves the server, opens a
 * non-blocking socket if none is open, and sends a GetList request; each cgvNetLobbyStep counts
 * down the timeout, resends the request at intervals and reads incoming datagrams. A Cookie
 * challenge from the server is answered with a request carrying that cookie, and a valid Games
 * answer is copied into list and closes the socket. An open transport marks a refresh under way,
 * and the accessors read the game count and words from list.
 */
#include "src/CGVNetLobby.h"

#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/Options.h"

static const char VORN_SRC[] = "src/CGVNetLobby";

namespace {

const char *errName(uint32_t error) {
    // Codes above 8, or with no name, read as "?".
    const char *name = error <= 8 ? kivStr_CGVNetLobbyErr(int32_t(error)) : nullptr;
    return name ? name : "?";
}

void closeSocket(CGVNetLobby *lobby) { cgvNetTransportClose(&lobby->transport); }

// An open socket is known by a transport context that is not null.
bool hasSocket(const CGVNetLobby *lobby) { return lobby->transport.context != nullptr; }

// A failed refresh: the error, a line on the error stream, no request under way, no socket.
void fail(CGVNetLobby *lobby, uint32_t error) {
    lobby->error = error;
    std::fprintf(stderr, "Lobby refresh failed: %s\n", errName(error));
    // Countdown 0 stops the resends and the timeout in cgvNetLobbyStep.
    lobby->countdown = 0;
    closeSocket(lobby);
}

// Sends the request with the cookie the server gave this socket (0 before it has).
bool sendRequest(CGVNetLobby *lobby) {
    // A length byte and the word, then the cookie in bytes 8 to 11, low byte first; the rest stays
    // zero.
    uint8_t request[CGV_NET_LOBBY_REQUEST] = {7, 'G', 'e', 't', 'L', 'i', 's', 't'};
    for (int i = 0; i < 4; i++) request[8 + i] = uint8_t(lobby->cookie >> (8 * i));
    int error = 0;
    int64_t sent = lobby->transport.send(&lobby->transport, &lobby->server, request, sizeof request, &error);
    lobby->requests++;
    // A short or failed send counts as a failure.
    return sent == int64_t(sizeof request);
}

bool isChallenge(const uint8_t *b, int64_t n) {
    // A challenge has exactly this size, a length byte and the word; the cookie follows from byte
    // 7.
    return n == CGV_NET_LOBBY_CHALLENGE && b[0] == 6 && std::memcmp(b + 1, "Cookie", 6) == 0;
}

}  // namespace

bool cgvNetLobbyAnswerValid(const uint8_t *b, size_t n) {
    if (n < 8 || b[0] != 5 || std::memcmp(b + 1, "Games", 5) != 0) return false;
    // Count 3 requires exactly 8 + 3 * 4 = 20 bytes.
    uint32_t count = uint32_t(b[6]) | uint32_t(b[7]) << 8;
    // The count must say how many words follow, not merely be small.
    return count <= CGV_NET_LOBBY_MAX_GAMES && n == 8 + size_t(count) * 4;
}

void cgvNetLobbyInit(CGVNetLobby *lobby) {
    // Zeroing leaves no socket, countdown 0 and an empty list; if either allocation fails both are
    // freed before throwing.
    std::memset(lobby, 0, sizeof *lobby);
    lobby->list = static_cast<uint8_t *>(OMALLOC(CGV_NET_LOBBY_LIST));
    lobby->receive = static_cast<uint8_t *>(OMALLOC(CGV_NET_LOBBY_LIST));
    if (!lobby->list || !lobby->receive) {
        OFREE(lobby->list);
        OFREE(lobby->receive);
        lobby->list = lobby->receive = nullptr;
        THROW(EX_OUT_OF_MEMORY, "Out of memory");
    }
}

void cgvNetLobbyDispose(CGVNetLobby *lobby) {
    closeSocket(lobby);
    OFREE(lobby->list);
    OFREE(lobby->receive);
    lobby->list = lobby->receive = nullptr;
    lobby->listSize = 0;
    lobby->countdown = 0;
}

void cgvNetLobbyRefreshOn(CGVNetLobby *lobby, const CGVNetAddress *server, CGVNetTransport *transport) {
    lobby->server = *server;
    if (hasSocket(lobby)) {
        // A refresh under way keeps its socket, and with it the cookie of its address.
        cgvNetTransportClose(transport);
    } else {
        lobby->transport = *transport;
        *transport = CGVNetTransport{};
        // A new socket has no cookie until the server challenges it.
        lobby->cookie = 0;
    }
    lobby->requests = 0;
    if (sendRequest(lobby)) {
        lobby->error = CGV_NET_LOBBY_ERR_OK;
        // The timeout restarts with each refresh.
        lobby->countdown = CGV_NET_LOBBY_TIMEOUT;
    } else {
        fail(lobby, CGV_NET_LOBBY_ERR_SEND_FAILED);
    }
}

void cgvNetLobbyRefresh(CGVNetLobby *lobby, const char *host, uint16_t port) {
    CGVNetAddress server{};
    bool found = true;
    TRY
        cgvNetGetAddrInfoIPv4(&server, host, port);
    CATCH(EX_IO)
        found = false;
    END_TRY
    if (!found) {
        fail(lobby, CGV_NET_LOBBY_ERR_HOST_NAME_LOOKUP);
        return;
    }
    CGVNetTransport t{};
    if (!hasSocket(lobby)) {
        // A socket on a random free port, non-blocking; each step that fails has its error.
        CGVNetLobbyErr failed = CGV_NET_LOBBY_ERR_SOCKET_CREATION_FAILED;
        CGVSocket s = 0;
        bool created = false, opened = false;
        TRY
            s = cgvSocketCreate();
            created = true;
            failed = CGV_NET_LOBBY_ERR_SOCKET_BIND_FAILED;
            cgvSocketBindRandomPortIPv4(s);
            failed = CGV_NET_LOBBY_ERR_SOCKET_CONFIG_FAILED;
            cgvSocketSetNonBlocking(s);
            opened = true;
        CATCH(EX_IO)
        END_TRY
        if (!opened) {
            if (created) cgvSocketClose(s);
            fail(lobby, failed);
            return;
        }
        cgvNetUdpAdopt(&t, s);
    }
    cgvNetLobbyRefreshOn(lobby, &server, &t);
}

uint16_t cgvNetLobbyPortOption() {
    int32_t port = cgvOptions.serverPort;
    // The option is used only between 1 and 65535; otherwise the default port.
    return uint16_t(port > 0 && port < 65536 ? port : int32_t(CGV_NET_LOBBY_PORT));
}

void cgvNetLobbyRefreshFromOptions(CGVNetLobby *lobby) {
    const char *host = cgvOptions.internetServer ? cgvOptions.internetServer : "127.0.0.1";
    cgvNetLobbyRefresh(lobby, host, cgvNetLobbyPortOption());
}

void cgvNetLobbyStep(CGVNetLobby *lobby) {
    if (lobby->countdown != 0) {
        lobby->countdown--;
        if (lobby->countdown == 0) {
            lobby->error = CGV_NET_LOBBY_ERR_TIMED_OUT;
            std::fprintf(stderr, "Lobby refresh failed: %s\n", errName(lobby->error));
            closeSocket(lobby);
            return;
        }
        // Resends whenever the countdown reaches a multiple of CGV_NET_LOBBY_RESEND.
        if (lobby->countdown % CGV_NET_LOBBY_RESEND == 0) {
            if (!sendRequest(lobby)) return fail(lobby, CGV_NET_LOBBY_ERR_SEND_FAILED);
            lobby->error = CGV_NET_LOBBY_ERR_OK;
        }
    }
    // Drains every pending datagram; a transport without receiveUpTo reads nothing.
    while (hasSocket(lobby) && lobby->transport.receiveUpTo) {
        CGVNetAddress from{};
        int64_t n = lobby->transport.receiveUpTo(&lobby->transport, &from, lobby->receive, CGV_NET_LOBBY_LIST);
        // Nothing more to read, or an error: stop until the next step.
        if (n <= 0) return;
        // Only the server's answers count, as on a connected socket.
        if (!cgvNetAddressEquals(&from, &lobby->server)) continue;
        if (isChallenge(lobby->receive, n)) {
            uint32_t cookie = 0;
            for (int i = 0; i < 4; i++) cookie |= uint32_t(lobby->receive[7 + i]) << (8 * i);
            // One proof per socket: a second challenge for the same address is answered by
            // the repeated requests, not at once, so two peers cannot bounce requests.
            if (cookie == 0 || lobby->cookie == cookie) continue;
            lobby->cookie = cookie;
            if (!sendRequest(lobby)) return fail(lobby, CGV_NET_LOBBY_ERR_SEND_FAILED);
            continue;
        }
        // Any other datagram from the server that is not a valid answer fails the refresh.
        if (!cgvNetLobbyAnswerValid(lobby->receive, size_t(n))) return fail(lobby, CGV_NET_LOBBY_ERR_INVALID_RESPONSE);
        // Fits, since the receive buffer and the list have the same size.
        std::memcpy(lobby->list, lobby->receive, size_t(n));
        lobby->listSize = uint32_t(n);
        lobby->error = CGV_NET_LOBBY_ERR_OK;
        lobby->countdown = 0;
        closeSocket(lobby);
        return;
    }
}

uint32_t cgvNetLobbyGameCount(const CGVNetLobby *lobby) {
    // No stored answer reads as zero games.
    if (lobby->listSize < 8) return 0;
    return uint32_t(lobby->list[6]) | uint32_t(lobby->list[7]) << 8;
}

uint32_t cgvNetLobbyGame(const CGVNetLobby *lobby, uint32_t index) {
    // An index outside the list gives 0.
    if (index >= cgvNetLobbyGameCount(lobby)) return 0;
    const uint8_t *w = lobby->list + 8 + size_t(index) * 4;
    return uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
}

const char *cgvNetLobbyErrText(uint32_t error) {
    const KivValue_CGVNetLobbyErr *v = error <= 8 ? kivAttr_CGVNetLobbyErr(int32_t(error)) : nullptr;
    // Unknown codes give empty text.
    return v ? v->text : "";
}

#include "src/CGVNetLobby.kiv"
