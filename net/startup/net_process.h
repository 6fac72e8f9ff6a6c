// The networking library's process start and end: the module initialiser and finaliser that
// join the floors of the library together (peer service, simple sockets and their SSL wrapper,
// dial-up monitor) and run the core's start-up and shut-down between them.
//
// This is the one place above every floor: the core below knows the others only through its
// hooks and the callback window's handler table, and the simple sockets know their SSL wrapper
// only through their table of SSL operations; these steps fill them.
//
// Called by the program's main() on runtime thread 1: NetCoreProcessStart after the program
// module's initialiser (ProgramStaticInit) and before ProgramMain; NetCoreProcessEnd after every
// other thread has ended and before the program module's finaliser (ProgramStaticTerm).
#pragma once

namespace net {

// The module's initialiser: seeds the random numbers, clears the core state, joins the peer
// service, the simple sockets with their SSL wrapper and the dial-up monitor to the core,
// constructs the callback-window object (not opened), runs DLLStartUp, registers the control
// creators.
void NetCoreProcessStart();
// The module's finaliser: DLLShutDown, then releases the queues and disposes the callback-window
// object.
void NetCoreProcessEnd();

}  // namespace net
