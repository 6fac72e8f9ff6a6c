// The line driver's protocol. Commands come on standard input, one a line, UTF-8; the reply to
// each is one line, or for a list of things any number of lines and then the line "end"; the
// reply is flushed at once. Words are separated by one space; a <text> is the rest of the line.
// Window ids are the headless backend's; a list is the control number of a list box (1 in every
// browse), a control a control number of the window's structure.
//
// At start, once the frame is open:   ready              (or "error no frame" and nothing more)
//
//   open <menu item text>              window <id>          chooses the frame's menu item, text as
//                                                           in the menu ("&" included); the id is
//                                                           the window it opened
//   frame                              window <id>          the frame's id
//   choose <menu item text>            ok                   chooses the frame's menu item and
//                                                           waits for nothing ("&Выход")
//   press <window> <control>           ok
//   type <window> <control> <text>     ok                   the entry now holds <text>
//   pick <window> <list> <row>         ok                   rows count from 1
//   form <window> <control>            window <id>          presses a button and answers the
//                                                           window it opened
//   save <window> <button> <ok> <control>=<text>[TAB<control>=<text>...]
//                                      saved <form id>      presses <button> (the insert or change
//                                                           button of a list), types each field
//                                                           into the form it opens, presses <ok>
//                                                           and waits until the form has closed
//   close <window>                     ok                   the window's close box
//   closed <window> <seconds>          closed | timeout     waits until the window has closed
//   value <window> <control>          value <text>         what the control shows, trailing
//                                                           blanks removed
//   rows <window> <list>               row <cell>TAB<cell>... (one line per row, trailing blanks
//                                      removed), then end
//   wait <window> <list> <seconds> <text>
//                                      found | timeout      waits for a row with a cell that
//                                                           holds <text>
//   fills <window>                     fills <n>            how often the window's lists were
//                                                           given rows so far
//   filled <window> <count> <seconds>
//                                      fills <n> | timeout  waits until the window's lists were
//                                                           given rows at least <count> times
//   servers                            server <net name> <ip> (one line per other workstation
//                                      offering the refresh service), then end
//   name                               name <net name>      this workstation's name on the network
//   boxes                              box <caption>TAB<text> (every message box shown so far,
//                                      answered or not), then end
//   box                                box <caption>TAB<text> | none
//                                                           waits for the next message box not
//                                                           waited for yet
//   answer <ok|yes|no|abort|retry|ignore|cancel>
//                                      answered | none      answers the oldest box waiting
//   position <code> <name>             written              writes a new position straight into
//                                                           the positions file, as a form's insert
//                                                           does, and tells nobody
//   refresh <text>                     sent                 the refresh object's Send(<text>, 0, 1)
//                                                           as a form calls it after a save
//   tcplisten                          port <n>             a bare TCP listener on a free loopback
//                                                           port, the yardstick of the refresh
//   tcpconnect <port>                  connected            a bare TCP connection to that port
//   tcpsend <text>                     sent                 <text> and a line end on it
//   tcpserve <window> <list> <seconds> <text>
//                                      found | missing | timeout
//                                                           waits for the next line on the
//                                                           connection accepted from the listener,
//                                                           then reads the positions file's first
//                                                           page (as many rows as the list shows,
//                                                           as the positions list reloads it) and
//                                                           tells whether a row holds <text>
//   quit                               bye                  closes the frame; the process ends with
//                                                           status 0 (the end of input does so too)
//                                      error not ended: box <caption>TAB<text> waits for an answer
//                                      error not ended: <caption>[, <caption>...] stayed open
//                                                           the frame did not close: a window asks
//                                                           something, or kept itself open; the
//                                                           driver goes on taking commands
//
// The process ends once the frame has closed and the driver has answered "bye" or read the end of
// its input: a frame closed otherwise (its close box, "Выход") ends it at the end of input.
//
// The commands from "position" to "tcpserve" run on a runtime thread of the driver, one at a
// time, as a form's thread would. "form", "open" and "save" give up after the headless backend's
// patience: "timeout". Any command may answer "error <why>" instead (unknown command, wrong
// arguments, no such window or control).
//
// To add a command: a handler in LineDriver and a line in Commands().
#include "tests/workstations/line_driver.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <utility>

#include "app/program/program_module.h"
#include "net/netauto/discovery.h"
#include "oslayer/codepage.h"
#include "runtime/text.h"

namespace workstations {

namespace {

using Clock = std::chrono::steady_clock;

// A wait asked for longer than this (or for no finite time) is a misused command.
constexpr double kLongestWaitSeconds = 24 * 3600;

// Thrown when a command's arguments do not fit its usage.
struct Misused {};

const std::string kFrameCaption = oslayer::Utf8ToAnsi("Приложение \"Судовая роль\"");

Clock::time_point After(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Waits until `done` holds, checking it again after every window shown or closed and every list
// filled.
bool WaitFor(tests::CountingBackend& counting, const std::function<bool()>& done,
             Clock::time_point until) {
    for (;;) {
        const std::uint64_t seen = counting.Changes();
        if (done()) return true;
        if (Clock::now() >= until) return false;
        (void)counting.WaitForChange(seen, until);
    }
}

std::string Ok(bool done) {
    return done ? "ok" : "error no such window or control";
}

std::string Utf8(std::string_view cp1251) {
    return oslayer::AnsiToUtf8(runtime::Clip(cp1251));
}

std::string BoxLine(const runtime::MessageBoxRequest& box) {
    return "box " + Utf8(box.caption) + "\t" + Utf8(box.text);
}

}  // namespace

runtime::MessageButton RecordingBoxes::Answer(const runtime::MessageBoxRequest& request) {
    {
        std::lock_guard guard(lock_);
        shown_.push_back(request);
    }
    return inner_->Answer(request);
}

void RecordingBoxes::Notify(const runtime::MessageBoxRequest& request) {
    {
        std::lock_guard guard(lock_);
        shown_.push_back(request);
    }
    inner_->Notify(request);
}

std::vector<runtime::MessageBoxRequest> RecordingBoxes::Shown() const {
    std::lock_guard guard(lock_);
    return shown_;
}

// The words of a command after its name.
class LineDriver::Arguments {
  public:
    explicit Arguments(std::string_view text) : rest_(text) {}

    std::uint64_t Number() {
        const std::string_view word = Word();
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (error != std::errc() || end != word.data() + word.size()) throw Misused();
        return value;
    }
    int Control() { return static_cast<int>(Number()); }
    double Seconds() {
        const std::string word(Word());
        std::size_t used = 0;
        try {
            const double seconds = std::stod(word, &used);
            if (used == word.size() && seconds >= 0 && seconds <= kLongestWaitSeconds) {
                return seconds;
            }
        } catch (const std::exception&) {
        }
        throw Misused();
    }
    std::string_view Word() {
        const std::size_t end = std::min(rest_.find(' '), rest_.size());
        const std::string_view word = rest_.substr(0, end);
        rest_.remove_prefix(std::min(end + 1, rest_.size()));
        if (word.empty()) throw Misused();
        return word;
    }
    // The rest of the line (UTF-8), as the program's cp1251.
    std::string Text() {
        if (rest_.empty()) throw Misused();
        return oslayer::Utf8ToAnsi(std::exchange(rest_, {}));
    }

  private:
    std::string_view rest_;
};

const std::vector<LineDriver::Command>& LineDriver::Commands() {
    static const std::vector<Command> commands = {
        {"open", "open <menu item text>", &LineDriver::Open},
        {"frame", "frame", &LineDriver::Frame},
        {"choose", "choose <menu item text>", &LineDriver::Choose},
        {"press", "press <window> <control>", &LineDriver::Press},
        {"type", "type <window> <control> <text>", &LineDriver::Type},
        {"pick", "pick <window> <list> <row>", &LineDriver::Pick},
        {"form", "form <window> <control>", &LineDriver::Form},
        {"save", "save <window> <button> <ok> <control>=<text>[TAB<control>=<text>...]",
         &LineDriver::Save},
        {"close", "close <window>", &LineDriver::Close},
        {"closed", "closed <window> <seconds>", &LineDriver::Closed},
        {"value", "value <window> <control>", &LineDriver::Value},
        {"rows", "rows <window> <list>", &LineDriver::Rows},
        {"wait", "wait <window> <list> <seconds> <text>", &LineDriver::Wait},
        {"fills", "fills <window>", &LineDriver::Fills},
        {"filled", "filled <window> <count> <seconds>", &LineDriver::Filled},
        {"servers", "servers", &LineDriver::Servers},
        {"name", "name", &LineDriver::Name},
        {"boxes", "boxes", &LineDriver::Boxes},
        {"box", "box", &LineDriver::NextBox},
        {"answer", "answer <ok|yes|no|abort|retry|ignore|cancel>", &LineDriver::AnswerBox},
        {"position", "position <code> <name>", &LineDriver::Position},
        {"refresh", "refresh <text>", &LineDriver::Refresh},
        {"tcplisten", "tcplisten", &LineDriver::TcpListen},
        {"tcpconnect", "tcpconnect <port>", &LineDriver::TcpConnect},
        {"tcpsend", "tcpsend <text>", &LineDriver::TcpSend},
        {"tcpserve", "tcpserve <window> <list> <seconds> <text>", &LineDriver::TcpServe},
    };
    return commands;
}

void LineDriver::Run(std::istream& in, std::ostream& out) {
    frame_ = ui_.WaitForWindow(kFrameCaption);
    if (frame_ == 0) {
        out << "error no frame" << std::endl;
        return;
    }
    out << "ready" << std::endl;
    std::string line;
    while (std::getline(in, line)) {
        if (line != "quit") {
            out << Execute(line) << std::endl;
            continue;
        }
        const std::string kept = Quit();
        if (kept.empty()) {
            out << "bye" << std::endl;
            return;
        }
        out << "error not ended: " << kept << std::endl;
    }
    StopWorker();
    ui_.RequestClose(frame_);
}

std::string LineDriver::Quit() {
    StopWorker();
    if (!ui_.RequestClose(frame_)) return {};  // closed already: the program is ending
    const Clock::time_point until = After(runtime::HeadlessBackend::kPatience.count());
    for (;;) {
        if (!ui_.IsOpen(frame_)) return {};
        if (const auto waiting = ui_.WaitingBoxes(); !waiting.empty()) {
            return BoxLine(waiting.front()) + " waits for an answer";
        }
        if (Clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string open;
    for (const std::string& caption : ui_.OpenCaptions()) {
        open += (open.empty() ? "" : ", ") + Utf8(caption);
    }
    return open + " stayed open";
}

std::string LineDriver::Execute(const std::string& line) {
    const std::size_t space = std::min(line.find(' '), line.size());
    const std::string_view name = std::string_view(line).substr(0, space);
    const auto command = std::find_if(Commands().begin(), Commands().end(),
                                      [&](const Command& known) { return name == known.name; });
    if (command == Commands().end()) return "error unknown command " + std::string(name);
    Arguments arguments(std::string_view(line).substr(std::min(space + 1, line.size())));
    try {
        return (this->*command->handler)(arguments);
    } catch (const Misused&) {
        return std::string("error usage: ") + command->usage;
    }
}

template <typename Act>
runtime::WindowId LineDriver::NextWindowAfter(Act act) {
    const std::size_t before = counting_.Shown().size();
    if (!act()) return 0;
    runtime::WindowId next = 0;
    WaitFor(
        counting_,
        [&] {
            const std::vector<runtime::WindowId> shown = counting_.Shown();
            if (shown.size() > before) next = shown[before];
            return next != 0;
        },
        Clock::now() + runtime::HeadlessBackend::kPatience);
    return next;
}

std::string LineDriver::Open(Arguments& arguments) {
    const std::string item = arguments.Text();
    const runtime::WindowId opened =
        NextWindowAfter([&] { return ui_.ChooseMenuItem(frame_, item); });
    return opened ? "window " + std::to_string(opened) : "timeout";
}

std::string LineDriver::Frame(Arguments&) {
    return "window " + std::to_string(frame_);
}

std::string LineDriver::Choose(Arguments& arguments) {
    return Ok(ui_.ChooseMenuItem(frame_, arguments.Text()));
}

std::string LineDriver::Press(Arguments& arguments) {
    const runtime::WindowId window = arguments.Number();
    return Ok(ui_.PressButton(window, arguments.Control()));
}

std::string LineDriver::Type(Arguments& arguments) {
    const runtime::WindowId window = arguments.Number();
    const int control = arguments.Control();
    return Ok(ui_.TypeInto(window, control, arguments.Text()));
}

std::string LineDriver::Pick(Arguments& arguments) {
    const runtime::WindowId window = arguments.Number();
    const int list = arguments.Control();
    return Ok(ui_.PickRow(window, list, arguments.Control()));
}

std::string LineDriver::Form(Arguments& arguments) {
    const runtime::WindowId window = arguments.Number();
    const int button = arguments.Control();
    const runtime::WindowId opened =
        NextWindowAfter([&] { return ui_.PressButton(window, button); });
    return opened ? "window " + std::to_string(opened) : "timeout";
}

std::string LineDriver::Save(Arguments& arguments) {
    const runtime::WindowId window = arguments.Number();
    const int button = arguments.Control();
    const int ok = arguments.Control();
    const std::string typed = arguments.Text();
    std::vector<std::pair<int, std::string>> fields;
    for (std::string_view rest = typed; !rest.empty();) {
        const std::size_t end = std::min(rest.find('\t'), rest.size());
        const std::string_view field = rest.substr(0, end);
        const std::size_t equals = field.find('=');
        if (equals == std::string_view::npos) throw Misused();
        fields.emplace_back(Arguments(field.substr(0, equals)).Control(),
                            std::string(field.substr(equals + 1)));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    const runtime::WindowId form = NextWindowAfter([&] { return ui_.PressButton(window, button); });
    if (form == 0) return "timeout";
    for (auto& [control, text] : fields) ui_.TypeInto(form, control, std::move(text));
    if (!ui_.PressButton(form, ok)) return Ok(false);
    return ui_.WaitUntilClosed(form) ? "saved " + std::to_string(form) : "timeout";
}

std::string LineDriver::Close(Arguments& arguments) {
    return Ok(ui_.RequestClose(arguments.Number()));
}

std::string LineDriver::Closed(Arguments& arguments) {
    const runtime::WindowId window = arguments.Number();
    const Clock::time_point until = After(arguments.Seconds());
    return WaitFor(
               counting_, [&] { return !ui_.IsOpen(window); }, until)
               ? "closed"
               : "timeout";
}

std::string LineDriver::Value(Arguments& arguments) {
    const runtime::WindowId window = arguments.Number();
    return "value " + Utf8(ui_.ScreenValue(window, arguments.Control()));
}

std::string LineDriver::Rows(Arguments& arguments) {
    const runtime::WindowId window = arguments.Number();
    std::string reply;
    for (const runtime::ListRow& row : ui_.ListRows(window, arguments.Control())) {
        reply += "row ";
        for (std::size_t cell = 0; cell < row.size(); ++cell) {
            reply += (cell ? "\t" : "") + Utf8(row[cell]);
        }
        reply += "\n";
    }
    return reply + "end";
}

std::string LineDriver::Wait(Arguments& arguments) {
    const runtime::WindowId window = arguments.Number();
    const int list = arguments.Control();
    const Clock::time_point until = After(arguments.Seconds());
    const std::string text = arguments.Text();
    const auto shown = [&] {
        for (const runtime::ListRow& row : ui_.ListRows(window, list)) {
            for (const std::string& cell : row) {
                if (cell.find(text) != std::string::npos) return true;
            }
        }
        return false;
    };
    return WaitFor(counting_, shown, until) ? "found" : "timeout";
}

std::string LineDriver::Fills(Arguments& arguments) {
    return "fills " + std::to_string(counting_.Fills(arguments.Number()));
}

std::string LineDriver::Filled(Arguments& arguments) {
    const runtime::WindowId window = arguments.Number();
    const int count = arguments.Control();
    const Clock::time_point until = After(arguments.Seconds());
    int fills = 0;
    const auto filled = [&] {
        fills = counting_.Fills(window);
        return fills >= count;
    };
    return WaitFor(counting_, filled, until) ? "fills " + std::to_string(fills) : "timeout";
}

std::string LineDriver::Servers(Arguments&) {
    std::vector<std::string> lines;
    for (const net::NetPublicServicesQType& server :
         app::AppNetRefresh().ServersList().value_or(net::NetClient::Servers{})) {
        lines.push_back("server " + std::string(runtime::Clip(server.NETNAME)) + " " +
                        std::string(runtime::Clip(server.IPSTR)));
    }
    std::sort(lines.begin(), lines.end());
    std::string reply;
    for (const std::string& line : lines) reply += line + "\n";
    return reply + "end";
}

std::string LineDriver::Name(Arguments&) {
    return "name " + net::GetLocalNetName();
}

std::string LineDriver::Boxes(Arguments&) {
    std::string reply;
    for (const runtime::MessageBoxRequest& box : boxes_.Shown()) {
        reply += BoxLine(box) + "\n";
    }
    return reply + "end";
}

std::string LineDriver::NextBox(Arguments&) {
    const std::optional<runtime::MessageBoxRequest> box = ui_.WaitForMessageBox();
    return box ? BoxLine(*box) : "none";
}

std::string LineDriver::AnswerBox(Arguments& arguments) {
    using runtime::MessageButton;
    static const std::vector<std::pair<std::string_view, MessageButton>> buttons = {
        {"ok", MessageButton::Ok},         {"yes", MessageButton::Yes},
        {"no", MessageButton::No},         {"abort", MessageButton::Abort},
        {"retry", MessageButton::Retry},   {"ignore", MessageButton::Ignore},
        {"cancel", MessageButton::Cancel},
    };
    const std::string_view word = arguments.Word();
    const auto button = std::find_if(buttons.begin(), buttons.end(),
                                     [&](const auto& known) { return known.first == word; });
    if (button == buttons.end()) throw Misused();
    return ui_.AnswerMessageBox(button->second) ? "answered" : "none";
}

RuntimeWorker& LineDriver::Worker() {
    if (!worker_) worker_ = std::make_unique<RuntimeWorker>();
    return *worker_;
}

void LineDriver::StopWorker() {
    if (!worker_) return;
    (void)worker_->Run([this] {
        page_.reset();
        return std::string();
    });
    worker_.reset();
}

std::string LineDriver::Position(Arguments& arguments) {
    const int code = arguments.Control();
    const std::string name = arguments.Text();
    return Worker().Run(
        [&] { return std::string(WritePosition(code, name) ? "written" : "error not written"); });
}

std::string LineDriver::Refresh(Arguments& arguments) {
    const std::string text = arguments.Text();
    return Worker().Run([&] {
        app::AppNetRefresh().Send(text, 0, 1);
        return std::string("sent");
    });
}

std::string LineDriver::TcpListen(Arguments&) {
    return Worker().Run([this] {
        if (!page_) page_ = std::make_unique<PositionsPage>();
        const std::optional<int> port = link_.Listen();
        return port ? "port " + std::to_string(*port) : std::string("error no listener");
    });
}

std::string LineDriver::TcpConnect(Arguments& arguments) {
    const int port = arguments.Control();
    return Worker().Run(
        [&] { return std::string(link_.Connect(port) ? "connected" : "error no connection"); });
}

std::string LineDriver::TcpSend(Arguments& arguments) {
    const std::string text = arguments.Text();
    return Worker().Run([&] { return std::string(link_.Send(text) ? "sent" : "error not sent"); });
}

std::string LineDriver::TcpServe(Arguments& arguments) {
    const runtime::WindowId window = arguments.Number();
    const int list = arguments.Control();
    const Clock::time_point until = After(arguments.Seconds());
    const std::string text = arguments.Text();
    const std::size_t rows = ui_.ListRows(window, list).size();
    return Worker().Run([&] {
        if (!page_) return std::string("error no listener");
        if (!link_.Receive(until)) return std::string("timeout");
        return std::string(page_->Holds(rows, text) ? "found" : "missing");
    });
}

}  // namespace workstations
