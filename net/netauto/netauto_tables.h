// The peer service's tables: the directory of known peer runs (qAutoNetID), the public services
// of other peers (qAutoNetServices), this instance's services (qAutoLocalServices), the
// notification requests (qNotify), the event blocks (UniqueEventsQueue), the incoming packets
// (qAutoInMsg) and the sets being received (qAutoOrderInfo), with the process-wide values of the
// service interface and the discovery.
//
// One copy per process, cleared at process start. Guarded by the library lock
// (NetGetCriticalSection): read or write only while holding it.
// Plain tables: what changes them is discovery.h, service_interface.h and receive.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "net/netauto/net_types.h"
#include "net/netauto/packet_formats.h"
#include "oslayer/winsock.h"

namespace net {

// A service list that a found run announced in place of the one held, waiting for the round of
// probes that decides it (peer_trust.h).
struct ProposedServices {
    std::vector<std::string> names;
    std::string description, name;
    std::chrono::steady_clock::time_point askedAt;  // when this round's probe went out
    int round = 1;
    bool answered = false;      // a list other than the held one came after askedAt
    bool heldAnswered = false;  // the held list came after askedAt
    bool alive = false;         // the run reached us over a stream since the proposal
};

// One known peer run.
struct NetIdEntry {
    NetId NETID;
    std::uint32_t IP = 0;  // network byte order
    std::string UNIQUENETNAME;
    std::int32_t LASTTIMEOFCANDORECEIVED = 0;  // clock value; 0 = no ICanDo-type packet yet
    // When a packet of this run was last taken, whatever its kind: a run not heard for long
    // leaves the directory.
    std::chrono::steady_clock::time_point lastHeard = std::chrono::steady_clock::now();
    // Found (confirmed) at IP: it answered there after it was probed, or reached us over a
    // stream connection. Only a run found at its address is offered as a server; one not found
    // lives in the small pool of unconfirmed entries and leaves it within seconds.
    bool found = false;
    // It answered our probe at IP, as a program that hears our datagrams there does: a run found
    // by its stream alone may be made up by whoever holds the address (discovery.h bounds them).
    bool answered = false;
    bool streamAsked = false;  // a stream connection to it is tried before it is found
    // The run reached us over a stream from IP, which only a program on that host can send: a
    // run of another program on one of its ports there, heard only by datagram (whose answers
    // can be sent blind), is not there.
    bool streamHeard = false;
    std::optional<std::chrono::steady_clock::time_point> probedAt{};
    int probedAgain = 0;  // probes sent again while it waited in the pool without an answer
    std::chrono::steady_clock::time_point added = std::chrono::steady_clock::now();
    // When a claim of another run or address for this entry last started a contest.
    std::optional<std::chrono::steady_clock::time_point> contestedAt{};
    // Where the run was found before a contest moved it (0: never moved): asked again when the
    // new address fails, since the run may have been away only while another host answered.
    std::uint32_t formerIP = 0;
    // The last other address that claimed this run in a contest (0: none): asked again when the
    // run's address fails, since the entry may have been taken from an impostor that answered
    // first, and the genuine run lives there.
    std::uint32_t claimedFrom = 0;
    std::optional<ProposedServices> proposed{};
    // The services (name, description) it offered before it answered with none (a program that
    // quits says so): a newer run of its program that replaces it offers them until its own list
    // comes, as it would the list of a run that said nothing.
    std::vector<std::pair<std::string, std::string>> offeredBeforeGoodbye{};
    // It offers them again while a newer run of its program claims its place (a quit and a start):
    // a save made meanwhile waits for that run rather than skipping it.
    bool offeredForSuccessor = false;
    // A contest decided the entry's run or address: the name and description it holds may be a
    // claimant's, so the run's next answer to our probe gives them anew (and the answers to the
    // later checks of its list, since a forger's datagram may win that answer).
    bool nameFromNextAnswer = false;
    // The name came with the run's packets over its stream: no answer by datagram changes it.
    bool nameFromStream = false;
    // When a list taken from a round is next asked for again, and the interval after that.
    std::optional<std::chrono::steady_clock::time_point> listCheckAt{};
    std::chrono::seconds listCheckInterval{0};
};

// Another address, or another run, claimed for a known peer instance. Both addresses are probed
// in rounds; the claim is taken once it answers and the known run no longer answers where it is
// known, and it is dropped once the known run answers alone.
struct ContendedPeer {
    NetId known;    // the directory's run of the instance
    NetId claimed;  // the run the packets from `ip` carry
    std::uint32_t ip = 0;
    std::uint32_t knownIP = 0;                      // where the known run was probed in this round
    std::chrono::steady_clock::time_point started;  // when the contest began
    std::chrono::steady_clock::time_point since;    // when this round's probes went out
    bool knownAnswered = false;                     // the known run was heard after `since`
    bool claimAnswered = false;                     // so was the claim, at its address
    bool claimByStream = false;  // the claimed run reached us over a stream from `ip`
};

// Our own identity heard from another machine's address: the probe sent there.
struct ClonePeerProbe {
    std::uint32_t ip = 0;
    std::chrono::steady_clock::time_point askedAt;
};

// One public service of another peer.
struct NetServiceEntry {
    NetId NETID;
    std::string DESCRIPTION;
    std::string SERVICENAME;
    std::int32_t ACTIVE = 1;
};

struct NotifyEntry {
    std::int32_t NOTIFYTHREAD = 0;
    std::int32_t NOTIFYEVENT = 0;
    std::string SERVICENAME;
    std::int32_t STATUS = 0;  // bit 0: registered with a name
    // When the last notice went out, while its thread has not read the servers since.
    std::optional<std::chrono::steady_clock::time_point> unansweredNoticeSince{};
};

struct UniqueEventEntry {
    std::int32_t BASEEVENT = 0;
    std::int32_t FREECOUNTER = 0;  // 0 while in use, else the order in which it was freed
};

// A data packet waiting for its local service.
struct InMsgEntry {
    std::int32_t COMMAND = 0;
    std::string BINDATA;
    std::string TONETNAME, FROMNETNAME, SERVICENAME;
    std::int32_t PACKETNUMBER = 0, SETNUMBER = 0, PACKETID = 0, OPTIONS = 0;
    std::int32_t SENTDATE = 0, SENTTIME = 0, TOTHREAD = 0, FROMTHREAD = 0;
    NetId FROMNETID;
    std::int32_t READYFORCOLLECT = 0;
    std::int32_t LOCALTHREAD = 0;   // the thread of the local service it was filed for
    std::int32_t RECEIVEDTIME = 0;  // clock when it was filed
    bool fromUnanswered = false;    // its sender's run had not answered our probe when it came
};

// A packet set being received.
struct OrderInfoEntry {
    NetId FROMNETID;
    std::int32_t FROMTHREAD = 0;
    std::string SERVICENAME;
    std::int32_t SETNUMBER = 0;
    std::int32_t EXPECTEDPACKETNUMBER = 0;
    std::int32_t LASTACTIVITY = 0;  // clock when a packet of the set last came or was taken
};

// When an ICanDo-type packet last went to one address and port, and whether one waits to go.
struct PacedDatagram {
    std::chrono::steady_clock::time_point last;
    bool deferred = false;
};

struct NetAutoTables {
    std::vector<NetIdEntry> qAutoNetID;
    std::vector<NetServiceEntry> qAutoNetServices;      // in (NETID, SERVICENAME) order
    std::vector<LocalServiceEntry> qAutoLocalServices;  // in SERVICENAME order
    std::vector<NotifyEntry> qNotify;
    std::vector<UniqueEventEntry> UniqueEventsQueue;
    std::deque<InMsgEntry> qAutoInMsg;
    std::vector<OrderInfoEntry> qAutoOrderInfo;

    // The service interface's values.
    std::int32_t nextEventBase = 0;
    bool eventSecondPass = false;
    std::int32_t eventFreeCounter = 0;
    std::int32_t nextPacketId = 0;  // NetMem:StartingPacketID once the first service started
    bool setServiceHasBroadcast = false;

    // The discovery's values.
    std::vector<ContendedPeer> contended;
    // (IP, datagram port, packet type) -> the last send.
    std::map<std::tuple<std::uint32_t, std::uint16_t, std::int32_t>, PacedDatagram> pacedDatagrams;
    // (IP, datagram port) of the answers to ICanDos that wait for their random delay.
    std::set<std::pair<std::uint32_t, std::uint16_t>> answersScheduled;
    // Services whose packets only ask the receiver to reload (NetAutoSetReloadService).
    std::set<std::string> reloadServices;
    bool portsStarted = false;
    // The name before the last start added the instance digit, and the name with it.
    std::string namedFrom, instanceNamed;
    std::int32_t NetAutoInUse = 0;
    bool earlyStartChecked = false;
    // The repeated announcements of a start or an address change: each new series replaces the
    // one that runs.
    std::uint32_t announcementSeries = 0;
    bool startAnnounced = false;
    ClonePeerProbe cloneProbe;
    // Per address, when runs of programs not known before were let in over streams alone lately
    // (RoomForRunOverStream).
    std::map<std::uint32_t, std::deque<std::chrono::steady_clock::time_point>> newStreamRuns;
    bool cloneStreamAsked = false;  // a stream connection to a copy's address is being tried
    std::optional<std::chrono::steady_clock::time_point> identityChangedAt{};

    // Entries of qAutoNetServices marked inactive, counted from the table.
    [[nodiscard]] std::int32_t InactiveServicesCount() const;
    // The directory entry of a peer run; null when it is not known.
    [[nodiscard]] NetIdEntry* FindPeer(const NetId& netId);
    // Whether the directory holds a run at `ip` (found, or waiting in the pool to be).
    [[nodiscard]] bool AnyRunAt(std::uint32_t ip) const;
    // Whether a run was found at `ip` (it answered our probe there, or reached us over a stream).
    [[nodiscard]] bool FoundRunAt(std::uint32_t ip) const;
};

[[nodiscard]] NetAutoTables& NetAuto();
// Back to the state at process start.
void ClearNetAutoTables();

// Runs `task` once on the callback thread after `delay` (the task takes the lock itself);
// false, and nothing runs, when the callback window has no thread.
bool RunLaterOnCallbackThread(std::chrono::milliseconds delay, std::function<void()> task);
// Whether the callback window has a thread that runs such tasks.
[[nodiscard]] bool CallbackThreadRuns();

// A task of the callback thread due at one time: armed for a time no earlier than the armed one
// it does nothing, for an earlier one it takes that one's place. The task runs with the library
// lock held. The timer lives in a static table: one assigned anew meanwhile runs nothing.
class DueTimer {
  public:
    void ArmFor(std::chrono::steady_clock::time_point due, std::function<void()> task);

  private:
    std::optional<std::chrono::steady_clock::time_point> at_;
};

// Copies the numbers that a filed packet shares with the packet it came from or goes to.
template <typename From, typename To>
void CopyPacketNumbers(const From& from, To& to) {
    to.COMMAND = from.COMMAND;
    to.PACKETNUMBER = from.PACKETNUMBER;
    to.SETNUMBER = from.SETNUMBER;
    to.OPTIONS = from.OPTIONS;
    to.SENTDATE = from.SENTDATE;
    to.SENTTIME = from.SENTTIME;
    to.TOTHREAD = from.TOTHREAD;
    to.FROMTHREAD = from.FROMTHREAD;
}

// Texts of the tables are CSTRING(80): at most 79 characters.
inline constexpr std::size_t kMaxNetAutoName = 79;

}  // namespace net
