/*
 * Turns a socket kind number into a new connection object that the caller owns.
 */
#include <new>

#include "core/conn/connect_socket.h"
#include "core/conn/socket_interface.h"
#include "core/conn/tcp_cli_socket.h"
#include "core/conn/web_cli_socket.h"

std::unique_ptr<ISocketInterface> SocketFactory(int kind) {
    switch (kind) {
    case kOptrinetSocketTcpClient:
        return std::unique_ptr<ISocketInterface>(new (std::nothrow) CTcpCliSocket);
    case kOptrinetSocketAccepted:
        // Comes out with no server socket and id 0; Attach binds it to an accepted connection.
        return std::unique_ptr<ISocketInterface>(new (std::nothrow) CconnectSocket);
    case kOptrinetSocketInert:
        return std::unique_ptr<ISocketInterface>(new (std::nothrow) CWebCliSocket);
    default:
        return nullptr;
    }
}
