// The library's error texts and the WinSock error texts.
#include "net/core/net_error_str.h"

#include <string_view>
#include <utility>

#include "net/core/net_log.h"

namespace net {
namespace {

// One code and its text. The texts view string literals, so both tables last for the whole
// program, and NetErrorStr copies out only the text it answers.
struct ErrorText {
    // Every library code is negative and every WinSock code is positive, so no code is found in
    // both tables and the search order at 972 and 974 only matters for codes found in neither.
    std::int32_t code;
    // Library texts are answered whole. WinSock texts are cut or padded at 975 to a fixed width,
    // so their length here does not reach the caller.
    std::string_view text;
};

// The library's own answers from -1 to -92, such as -48 from NetCloseCallBackWindow and -50 from
// RunTimeLoadProcedures_IPHelper. A code with no row here, for example -77, -85 or anything below
// -92, is not in the WinSock table either and so gets the general text built at 978. Rows are
// searched in order and the first match wins, so the descending order is only for reading.
constexpr ErrorText kLibraryTexts[] = {
    {-1, "Unknown Error (was previously Quorrel DLL not actively initiated)"},
    {-2, "Quorrel DLL already active. Certain options can't be set once the DLL is loaded."},
    {-3, "Too many Quorrel NetAuto instances on one machine"},
    {-4, "Invalid structure size"},
    {-5, "Main start sequence faile"},
    {-6, "CallBack window timeout"},
    {-7, "Accepted data too short"},
    {-8, "Data is out of topic"},
    {-9, "Unknown packet type received"},
    {-10, "Not all data sent"},
    {-11, "Not all data received"},
    {-12, "You are trying to send data to someone who is not in the receivers (servers) list."},
    {-13, "No request"},
    {-14, "Request not found"},
    {-15, "No servers"},
    {-16, "Server not found"},
    {-17, "Service not supported"},
    {-18, "Bad response address"},
    {-19, "New thread failed"},
    {-20, "Address not found"},
    {-21, "Incorrect WinSock DLL version"},
    {-22, "Bad parameters passed to function"},
    {-23, "Too many listening sockets. The maximum has been reached"},
    {-24, "Socket dead. Could not find socket in listening queue"},
    {-25, "An incompatible packet version was received"},
    {-26, "This machine has no IP address"},
    {-27, "The service is marked as inactive, because a previous error occurred"},
    {-28, "The simple connection was not closed properly"},
    {-29, "Too many sending sockets. The maximum has been reached"},
    {-30,
     "An error occurred while trying to access a memory queue (read or write error). The "
     "queue could be full or there is not enough memory"},
    {-31, "An error occurred while trying to load the Quorrel DLL. The DLL could not be loaded."},
    {-32, "Unable to allocate the requested memory"},
    {-33,
     "Host or Socket not specified. Please set the <object>.packet.ToIp and "
     "<object>.packet.OnSocket before DadAziziz sending data."},
    {-34, "Could not find connected client in Simple Connect Client or Server"},
    {-35, "An error occurred while trying to access a file"},
    {-36, "The connection is not open"},
    {-37, "The Quorrel object requires more properties to contain valid values"},
    {-38, "This functionality is no longer supported"},
    {-39, "Could not open a connection to the specified host machine"},
    {-40, "Could not send DadAziziz Data"},
    {-41, "A General FTP error occurred"},
    {-42, "Invalid String Size"},
    {-43, "No Dial-Up Networking Entry. You need a Dial-Up Entry before you can dial."},
    {-44, "The DUN (Dial-Up) Object is not in the DLL queue."},
    {-45, "The DUN (Dial-Up) Object is busy opening another RAS connection."},
    {-46, "Could Not Load the Dial-Up Networking Windows Procedures. DUN will be disabled."},
    {-47, "Could not load the WinSock DLL. Quorrel needs this to be able to work."},
    {-48, "Call Back Window Already Closed"},
    {-49, "Could not create new thread to start Quorrel DLL Callback Window"},
    {-50, "Could not load some run-time procedures"},
    {-51, "Received a corrupt packet"},
    {-52, "No Posting Allowed"},
    {-53, "Open Timeout or Failure error"},
    {-54, "Ping unsuccessful"},
    {-55, "Connection Already Open"},
    {-56, "Quorrel DLL not actively initiated"},
    {-57, "Connection was closed because it was idle (inactive)"},
    {-58, "Already busy with a command"},
    {-59, "No Data was received"},
    {-60, "Object's Init method not called before the Object was used"},
    {-61, "SSL General Failure"},
    {-62, "SSL Client failed to Connect"},
    {-63, "SSL Server failed to Listen"},
    {-64, "SSL Server failed to Accept New Connection"},
    {-65, "SSL Failed to Load Certificate"},
    {-66, "SSL Failed to Load Private Key"},
    {-67, "SSL Local Certificate or Private Key are Invalid"},
    {-68, "SSL Failed to Load CA Root File"},
    {-69, "The SSL Remote Certificate Failed Verification"},
    {-70, "The SSL Remote Certificate Had Invalid Dates"},
    {-71, "The SSL Remote Certificate Common Name did not match the Server Name"},
    {-72, "SSL Incorrect SSL DLL Version"},
    {-73, "SSL Could Not Load SSL DLLs"},
    {-74, "SSL Write Failed"},
    {-75, "SSL Read Failed"},
    {-80, "Unable to Sign Message"},
    {-81, "Thalmek not included in App"},
    {-82, "Certificate not found to match From address"},
    {-83, "The packet did not come from its sender's address"},
    {-90, "Quorrel Object and DLL versions do not match"},
    {-91, "Quorrel WinSock Error (unknown WinSock error number)"},
    {-92, "Quorrel SSL Error (unknown SSL error number)"},
};

// WinSock error numbers with their WSA names in brackets, searched only after the library table.
// The small numbers from 6 to 997 share their values with Windows errors, and the rest run from
// 10004 to 11004, all positive.
constexpr ErrorText kWinSockTexts[] = {
    {6,
     "(WSA_INVALID_HANDLE) Specified event object handle is invalid. An application attempts "
     "to use an event object, but the specified handle is not valid."},
    {8,
     "(WSA_NOT_ENOUGH_MEMORY) Insufficient memory available. An application used a Windows "
     "Sockets function that directly maps to a Windows function, and the Windows function is "
     "indicating a lack of required memory resources."},
    {995,
     "(WSA_OPERATION_ABORTED) Overlapped operation aborted. An overlapped operation was "
     "canceled due to the closure of the socket."},
    {996,
     "(WSA_IO_INCOMPLETE) Overlapped I/O event object not in signaled state. The "
     "application has tried to determine the status of an overlapped operation which is not "
     "yet completed."},
    {997,
     "(WSA_IO_PENDING) Overlapped operations will complete later. The application has "
     "initiated an overlapped operation that cannot be completed immediately."},
    {10004,
     "(WSAEINTR) Interrupted function call. A blocking operation was interrupted by a call "
     "to WSACancelBlockingCall."},
    {10009, "WSAEBADF (BadF)"},
    {10013,
     "(WSAEACCES) Permission denied. An attempt was made to access a socket in a way "
     "forbidden by its access permissions, for example a broadcast address without the "
     "broadcast option set."},
    {10014,
     "(WSAEFAULT) Bad address. The system detected an invalid pointer address in "
     "attempting to use a pointer argument of a call, or an argument buffer was too small."},
    {10022,
     "(WSAEINVAL) Invalid argument. Some invalid argument was supplied, or the socket is "
     "in a state that does not allow the operation (for example listen on an unbound "
     "socket)."},
    {10024,
     "(WSAEMFILE) Too many open files. Too many open sockets. Each implementation may have "
     "a maximum number of socket handles available."},
    {10035,
     "(WSAEWOULDBLOCK) Resource temporarily unavailable. This error is returned from "
     "operations on non-blocking sockets that cannot be completed immediately. It is a "
     "non-fatal error, and the operation should be retried later."},
    {10036,
     "(WSAEINPROGRESS) Operation now in progress. A blocking operation is currently "
     "executing. Windows Sockets only allows a single blocking operation per task or "
     "thread to be outstanding."},
    {10037,
     "(WSAEALREADY) Operation already in progress. An operation was attempted on a "
     "non-blocking socket that already had an operation in progress."},
    {10038,
     "(WSAENOTSOCK) Socket operation on non-socket. An operation was attempted on "
     "something that is not a socket."},
    {10039,
     "(WSAEDESTADDRREQ) Destination address required. A required address was omitted "
     "from an operation on a socket."},
    {10040,
     "(WSAEMSGSIZE) Message too long. A message sent on a datagram socket was larger than "
     "the internal message buffer or some other network limit, or the buffer used to "
     "receive a datagram was smaller than the datagram itself."},
    {10041,
     "(WSAEPROTOTYPE) Protocol wrong type for socket. A protocol was specified in the "
     "socket function call that does not support the semantics of the socket type "
     "requested."},
    {10042,
     "(WSAENOPROTOOPT) Bad protocol option. An unknown, invalid or unsupported option or "
     "level was specified in a getsockopt or setsockopt call."},
    {10043,
     "(WSAEPROTONOSUPPORT) Protocol not supported. The requested protocol has not been "
     "configured into the system, or no implementation for it exists."},
    {10044,
     "(WSAESOCKTNOSUPPORT) Socket type not supported. The support for the specified "
     "socket type does not exist in this address family."},
    {10045,
     "(WSAEOPNOTSUPP) Operation not supported. The attempted operation is not supported "
     "for the type of object referenced."},
    {10046,
     "(WSAEPFNOSUPPORT) Protocol family not supported. The protocol family has not been "
     "configured into the system or no implementation for it exists."},
    {10047,
     "(WSAEAFNOSUPPORT) Address family not supported by protocol family. An address "
     "incompatible with the requested protocol was used."},
    {10048,
     "(WSAEADDRINUSE) Address already in use. Only one usage of each socket address "
     "(protocol/IP address/port) is normally permitted. This error occurs if an "
     "application attempts to bind a socket to an IP address/port that has already been "
     "used for an existing socket, or a socket that wasn't closed properly, or one that is "
     "still in the process of closing. Another program (or another copy of this one) may "
     "already be using the port."},
    {10049,
     "(WSAEADDRNOTAVAIL) Cannot assign requested address. The requested address is not "
     "valid in its context, for example an address that is not local to this machine."},
    {10050,
     "(WSAENETDOWN) Network is down. A socket operation encountered a dead network. This "
     "could indicate a serious failure of the network system or the network interface."},
    {10051,
     "(WSAENETUNREACH) Network is unreachable. A socket operation was attempted to an "
     "unreachable network: the local software knows no route to reach the remote host."},
    {10052,
     "(WSAENETRESET) Network dropped connection on reset. The connection has been broken "
     "due to keep-alive activity detecting a failure while the operation was in progress."},
    {10053,
     "(WSAECONNABORTED) Software caused connection abort. An established connection was "
     "aborted by the software in your host machine, possibly due to a data transmission "
     "time-out or protocol error."},
    {10054,
     "(WSAECONNRESET) Connection reset by peer. A existing connection was forcibly closed "
     "by the remote host. This normally results if the peer application on the remote "
     "host is suddenly stopped or rebooted or the network is broken."},
    {10055,
     "(WSAENOBUFS) No buffer space available. An operation on a socket could not be "
     "performed because the system lacked sufficient buffer space or because a queue was "
     "full."},
    {10056,
     "(WSAEISCONN) Socket is already connected. A connect request was made on an already "
     "connected socket."},
    {10057,
     "(WSAENOTCONN) Socket is not connected. A request to send or receive data was "
     "disallowed because the socket is not connected."},
    {10058,
     "(WSAESHUTDOWN) Cannot send after socket shutdown. A request to send or receive data "
     "was disallowed because the socket had already been shut down in that direction."},
    {10059, "(WSAETOOMANYREFS) WSAETOOMANYREFS (too many refs)"},
    {10060,
     "(WSAETIMEDOUT) Connection timed out. A connection attempt failed because the "
     "connected party did not properly respond after a period of time."},
    {10061,
     "(WSAECONNREFUSED) Connection refused. No connection could be made because the "
     "target machine actively refused it."},
    {10062, "WSAELOOP (loop)"},
    {10063, "WSAENAMETOOLONG (name too long)"},
    {10064,
     "(WSAEHOSTDOWN) Host is down. A socket operation failed because the destination host "
     "was down."},
    {10065,
     "(WSAEHOSTUNREACH) No route to host. A socket operation was attempted to an "
     "unreachable host."},
    {10066, "WSAENOTEMPTY (not empty)"},
    {10067,
     "(WSAEPROCLIM) Too many processes. A Windows Sockets implementation may have a limit "
     "on the number of applications that may use it simultaneously."},
    {10068, "(WSAEUSERS) WSAEUSERS (users)"},
    {10069, "WSAEDQUOT (DQuot)"},
    {10070, "(WSAESTALE) WSAESTALE (stale)"},
    {10071, "WSAEREMOTE (remote)"},
    {10091,
     "(WSASYSNOTREADY) Network subsystem is unavailable. WSAStartup cannot function at "
     "this time because the underlying system it uses to provide network services is "
     "currently unavailable."},
    {10092,
     "(WSAVERNOTSUPPORTED) Winsock.dll version out of range. The current Windows Sockets "
     "implementation does not support the Windows Sockets version requested."},
    {10093,
     "(WSANOTINITIALISED) Successful WSAStartup not yet performed. Either the application "
     "hasn't called WSAStartup or WSAStartup failed."},
    {10101,
     "(WSAEDISCON) Graceful shutdown in progress. The remote party has initiated a "
     "graceful shutdown sequence."},
    {10104,
     "(WSAEINVALIDPROCTABLE) Invalid procedure table from service provider. A service "
     "provider returned a bogus procedure table."},
    {10105,
     "(WSAEINVALIDPROVIDER) Invalid service provider version number. A service provider "
     "returned a version number other than 2.0."},
    {10106,
     "(WSAEPROVIDERFAILEDINIT) Unable to initialize a service provider. Either a service "
     "provider's DLL could not be loaded or its start-up function failed."},
    {10107,
     "(WSASYSCALLFAILURE) System call failure. A system call that should never fail has "
     "failed."},
    {10109, "(WSATYPE_NOT_FOUND) Class type not found. The specified class was not found."},
    {11001,
     "(WSAHOST_NOT_FOUND) Host not found. No such host is known. The name is not an "
     "official hostname or alias, or it cannot be found in the database(s) being "
     "queried."},
    {11002,
     "(WSATRY_AGAIN) Nonauthoritative host not found. This is usually a temporary error "
     "during host name resolution and means that the local server did not receive a "
     "response from an authoritative server. A retry later may be successful."},
    {11003,
     "(WSANO_RECOVERY) This is a nonrecoverable error. A nonrecoverable error occurred "
     "during a database lookup."},
    {11004,
     "(WSANO_DATA) Valid name, no data record of requested type. The requested name is "
     "valid and was found in the database, but it does not have the correct associated "
     "data being resolved for."},
};

// Pins the table at 61 rows, so adding or removing a row stops the build until this count is
// changed to match.
static_assert(std::size(kWinSockTexts) == 61);

// A linear search that takes the row count from the array's type, so one template serves both
// tables of different sizes.
template <std::size_t N>
const ErrorText* Find(const ErrorText (&table)[N], std::int32_t code) {
    for (const ErrorText& entry : table) {
        // Points into a static table, so the caller can keep the pointer as long as it likes.
        if (entry.code == code) return &entry;
    }
    // No row matched; the caller then tries the next table or builds the general text.
    return nullptr;
}

}  // namespace

// Library texts are answered unchanged and never logged. WinSock texts are padded to a fixed
// width, and unknown codes get a built text; both of these are logged when logging is on.
std::string NetErrorStr(std::int32_t code) {
    // Library texts are answered first and whole, with no log line, so only WinSock and unknown
    // codes reach the logging below.
    if (const ErrorText* library = Find(kLibraryTexts, code)) return std::string(library->text);
    std::string text;
    if (const ErrorText* winsock = Find(kWinSockTexts, code)) {
        // The text is cut to kErrorTextField characters and padded with spaces to exactly that
        // many. Every known WinSock code therefore answers the same length, and a short text such
        // as the one for 10009 ends in spaces.
        text = std::string(winsock->text.substr(0, kErrorTextField));
        text.resize(kErrorTextField, ' ');
    } else {
        // For example, 12345 gives "General Winsock Error (unknown by NetErrorStr) [12345]". This
        // text is not padded, and negative codes with no library row land here too.
        text = "General Winsock Error (unknown by NetErrorStr) [" + std::to_string(code) + "]";
    }
    // Logged when either switch is non-zero. The log line carries Clip of the text, while the
    // caller gets the text exactly as built above.
    const LoggingSwitches& s = NetLogging();
    if (s.DLLLoggingOn != 0 || s.DLLLogErrorsOnly != 0) {
        DLLLog(kLogError, "NetErrorStr",
               "Error (" + std::to_string(code) + ") = " + std::string(Clip(text)));
    }
    // For a known WinSock code this is the fixed-width padded text, not the Clip used in the log
    // line.
    return text;
}

// The code, one space, and then Clip of NetErrorStr's answer. For example, -48 gives "-48 "
// followed by Clip of "Call Back Window Already Closed". For a WinSock or unknown code, the call
// to NetErrorStr also writes the error log line when logging is on.
std::string NetErrorLine(std::int32_t code) {
    return std::to_string(code) + " " + std::string(Clip(NetErrorStr(code)));
}

}  // namespace net
