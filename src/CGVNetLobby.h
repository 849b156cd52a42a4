#pragma once
// The lobby client: fetches the list of announced games from the lobby server for the join
// menu. It has a socket of its own, sends one small request, repeats it once a second while
// no answer comes and gives up after ten seconds; the first acceptable answer is kept.
//
// The request proves the client's address first: the server answers a request without the
// right cookie with a "Cookie" record no longer than the request, and sends the game list
// only to a request that carries that cookie back (see src/CGVNetServer.h).
#include <cstddef>
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "src/CGVNetCommon.h"

struct KivValue_CGVNetLobbyErr {
    KivEnumValue head;
    const char *text;  // the sentence the join menu shows
};

// The state of the last refresh.
KIV() enum CGVNetLobbyErr {
    CGV_NET_LOBBY_ERR_OK = 0 KIV_COLS("Server status OK."),
    CGV_NET_LOBBY_ERR_HOST_NAME_LOOKUP = 1 KIV_COLS("Failed to resolve the server name."),
    CGV_NET_LOBBY_ERR_SOCKET_CREATION_FAILED = 2 KIV_COLS("Failed to create the socket."),
    CGV_NET_LOBBY_ERR_SOCKET_BIND_FAILED = 3 KIV_COLS("Failed to bind the socket."),
    CGV_NET_LOBBY_ERR_SOCKET_CONFIG_FAILED = 4 KIV_COLS("Failed to configure the socket."),
    CGV_NET_LOBBY_ERR_SEND_FAILED = 5 KIV_COLS("Failed to send request to the server."),
    CGV_NET_LOBBY_ERR_INVALID_RESPONSE = 6 KIV_COLS("The server sent an incorrect response."),
    CGV_NET_LOBBY_ERR_TIMED_OUT = 7 KIV_COLS("The server did not respond."),
    CGV_NET_LOBBY_ERR_SOCKET_CONNECT_FAILED = 8 KIV_COLS("Failed to connect to the server."),
};
KIV_DECLARE_ENUM_COLUMNS(CGVNetLobbyErr);

enum : uint32_t {
    CGV_NET_LOBBY_PORT = 1496,       // the lobby server's port
    CGV_NET_LOBBY_LIST = 64000,      // bytes of the largest game list
    CGV_NET_LOBBY_MAX_GAMES = 15998, // games in the largest list
    CGV_NET_LOBBY_TIMEOUT = 600,     // frames a refresh waits for the answer
    CGV_NET_LOBBY_RESEND = 60,       // frames between repeated requests
    CGV_NET_LOBBY_REQUEST = 12,      // bytes of a request: "GetList" and the cookie
    CGV_NET_LOBBY_CHALLENGE = 11,    // bytes of the server's "Cookie" answer
};

struct CGVNetLobby {
    CGVNetAddress server;
    CGVNetTransport transport;  // context null: no socket (a socket may well be number 0)
    uint32_t countdown;         // frames left before the request times out; 0: none under way
    uint32_t error;             // a CGVNetLobbyErr
    uint8_t *list;              // the last accepted answer, as received
    uint32_t listSize;          // its bytes; 0: none yet
    uint8_t *receive;           // CGV_NET_LOBBY_LIST bytes
    uint32_t cookie;            // the server's proof of this socket's address; 0: none yet
    uint32_t requests;          // requests sent by the current refresh
};

// Clears the record and allocates its two buffers ("Out of memory").
void cgvNetLobbyInit(CGVNetLobby *lobby);
// Closes the socket if there is one and frees the buffers.
void cgvNetLobbyDispose(CGVNetLobby *lobby);
// Starts a refresh: resolves host:port, opens a socket on a random port unless a refresh
// is under way, sends the request. Failures end in lobby->error.
void cgvNetLobbyRefresh(CGVNetLobby *lobby, const char *host, uint16_t port);
// The same to a resolved address over an open transport (the tests' in-memory one), which
// the client takes over when it has no socket and closes otherwise.
void cgvNetLobbyRefreshOn(CGVNetLobby *lobby, const CGVNetAddress *server, CGVNetTransport *transport);
// The join menu's refresh: the host of the option internetServer (127.0.0.1 when unset) on
// the port of the option serverPort (1496 when out of range).
void cgvNetLobbyRefreshFromOptions(CGVNetLobby *lobby);
// The lobby server's port of the options: serverPort, 1496 when out of range. Hosts
// announce to it, and the join menu lists and joins through it.
uint16_t cgvNetLobbyPortOption();
// One frame of the refresh.
void cgvNetLobbyStep(CGVNetLobby *lobby);
// The games of the last accepted answer: their number, and the game word of one of them.
uint32_t cgvNetLobbyGameCount(const CGVNetLobby *lobby);
uint32_t cgvNetLobbyGame(const CGVNetLobby *lobby, uint32_t index);
// The text of an error value ("" for none).
const char *cgvNetLobbyErrText(uint32_t error);

// Whether bytes are an acceptable "Games" answer: the name, a count below 15999 and
// exactly that many game words.
bool cgvNetLobbyAnswerValid(const uint8_t *bytes, size_t length);
