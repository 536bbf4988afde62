// The WebView2 backend under Wine, against the stand-in runtime beside this runner: the
// real Win32 window and its messages, the editor's real page and the shell's real
// commands; the test acts as the page through the stand-in.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/platform.h"
#include "shell/src/file_commands.h"
#include "shell/src/shell.h"
#include "shell/src/wide_text.h"
#include "shell/src/window_commands.h"
#include "shell/tests/windows_support.h"

// Declared outside the unnamed namespace on purpose: inside it, the name would mean a separate
// object with internal linkage and not the page assets linked into the runner.
extern const platform::AssetSet ruvo_page;

namespace {

using Json = nlohmann::json;
using namespace std::string_literals;

// The stand-in's own functions, found in the loader the backend loaded.
struct Standin {
    // GetModuleHandleW finds only a module that is already loaded, and takes no reference to it. A
    // Standin made before the backend loads its loader therefore keeps null pointers, which is why
    // open() makes a fresh one after the App.
    Standin() {
        HMODULE loader = ::GetModuleHandleW(L"WebView2Loader.dll");
        if (!loader) return;
        // The step through void* lets FARPROC become a pointer of another signature without a
        // function-type warning, and decltype ties the cast to the field's declaration. An export
        // that is absent gives null, which loaded() reports.
        reset = reinterpret_cast<decltype(reset)>(reinterpret_cast<void*>(::GetProcAddress(loader, "standin_reset")));
        record_text = reinterpret_cast<decltype(record_text)>(reinterpret_cast<void*>(::GetProcAddress(loader, "standin_record")));
        request = reinterpret_cast<decltype(request)>(reinterpret_cast<void*>(::GetProcAddress(loader, "standin_request")));
        answer_text = reinterpret_cast<decltype(answer_text)>(reinterpret_cast<void*>(::GetProcAddress(loader, "standin_answer")));
        navigate = reinterpret_cast<decltype(navigate)>(reinterpret_cast<void*>(::GetProcAddress(loader, "standin_navigate")));
        drop = reinterpret_cast<decltype(drop)>(reinterpret_cast<void*>(::GetProcAddress(loader, "standin_drop")));
        set_source = reinterpret_cast<decltype(set_source)>(reinterpret_cast<void*>(::GetProcAddress(loader, "standin_set_source")));
    }
    // To be checked before the pointers are called: one absent export leaves a null that would
    // crash the runner instead of failing the test.
    bool loaded() const { return reset && record_text && request && answer_text && navigate && drop && set_source; }
    // Parses a new snapshot at each call, so a Json kept from earlier does not show what happened
    // since; text that is not JSON throws.
    Json record() const { return Json::parse(record_text()); }

    void (*reset)() = nullptr;
    const char* (*record_text)() = nullptr;
    // Takes method, URI, headers as JSON text, then the body with its length. The number it
    // returns is what answer_text needs to find the answer to this request.
    int (*request)(const char*, const char*, const char*, const void*, size_t) = nullptr;
    const char* (*answer_text)(int) = nullptr;
    int (*navigate)(const char*) = nullptr;
    void (*drop)(const char*) = nullptr;
    void (*set_source)(const char*) = nullptr;
};

// Runs the window's messages until `ready`, or 20 seconds have gone.
bool pump_until(const std::function<bool()>& ready) {
    // The steady clock keeps the limit right if the system's time is changed during a run.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        MSG message;
        // Empties the queue before `ready` is asked, so a condition sees the effect of what was
        // already posted. The null window takes messages for all windows of this thread, and
        // thread messages too.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        // Asked at least once, and before the time limit, so a condition that came true in the
        // last round still counts. A condition that is true from the start makes the call a single
        // emptying of the queue.
        if (ready()) return true;
        // The wait below lasts at most 10 ms, so a condition changed by another thread, with no
        // message to wake this one, is still noticed.
        if (std::chrono::steady_clock::now() > limit) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Turns two hex digits into one byte: "504b" gives 0x50 and 0x4b, the text "PK". A digit left over
// at the end is ignored, and a pair that does not start with a hex digit makes std::stoi throw.
std::string unhex(const std::string& hex) {
    std::string bytes;
    // Written as i + 1 < size because size() - 1 would wrap round to a huge number on an empty
    // string.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// A response's header by name, from "Name: value" lines; none when absent.
std::optional<std::string> header(const Json& answer, const std::string& name) {
    // Names are compared with their case as written. For "A: 1\r\nB: 2" and the name "B", the
    // first line ends at 4, the search goes on at 6, and the result is "2".
    const std::string text = answer.at("headers").get<std::string>();
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        // The last line may come without its line break; the step past `end` then lands beyond the
        // text and ends the loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.starts_with(name + ": ")) return line.substr(name.size() + 2);
        at = end + 2;
    }
    return std::nullopt;
}

// One constant both goes into the window's settings and is expected back in the served header, so
// the two cannot drift apart.
constexpr char policy[] = "default-src 'self'; connect-src 'self' ruvo:; object-src 'none'";

// The tests repeat these values in other forms: 700 by 500 as the client size, the background as
// four numbers, the drag regions as text inside the bridge script. A change here must be made
// there as well.
platform::WindowSettings test_window() {
    platform::WindowSettings window;
    window.label = "main";
    window.title = "Quib Ruvo ✓";
    window.width = 700;
    window.height = 500;
    window.min_width = 560;
    window.min_height = 380;
    window.frameless = true;
    window.background = "#FAF9F6";
    window.content_security_policy = policy;
    window.drag_regions = "#titlebar, [data-drag-region]";
    return window;
}

// The identifier names the folder under LOCALAPPDATA where the browser's data goes, and its own
// ending keeps that folder apart from the editor's. The one spelling language is expected back as
// the environment's language.
platform::AppSettings test_app(bool automation) {
    platform::AppSettings app;
    app.scheme = "ruvo";
    app.host = "app";
    app.page = ruvo_page;
    app.identifier = "app.quib.ruvo.test";
    app.automation = automation;
    app.spell_languages = {"en-GB"};
    return app;
}

// One editor window on the backend, with the shell's commands behind it.
class WindowTest : public ::testing::Test {
  protected:
    void open(bool automation = false, platform::CommandHandler handler = {}) {
        app_ = std::make_unique<platform::App>(test_app(automation));
        standin_ = Standin();
        ASSERT_TRUE(standin_.loaded()) << "the stand-in loader is not beside the runner";
        if (!handler)
            handler = [this](platform::Call call, platform::Respond respond) {
                commands_.handle(std::move(call), std::move(respond));
            };
        window_ = &app_->open_window(test_window(), std::move(handler));
        commands_.set_window(*window_);
        // The web view is made while messages run, so the page's first navigation marks the point
        // from which a test can act.
        ASSERT_TRUE(pump_until([&] { return standin_.record().contains("navigations"); }));
        // Found by class name alone, so only one such window may be open at a time; a test that
        // opens again has to reset app_ first.
        hwnd_ = ::FindWindowW(L"RuvoPlatformWindow", nullptr);
        ASSERT_NE(hwnd_, nullptr);
    }

    void SetUp() override {
        if (Standin().reset) Standin().reset();
    }

    // The app goes first, so that what its closing adds to the record is wiped by the reset and
    // does not reach the next test.
    void TearDown() override {
        app_.reset();
        if (standin_.reset) standin_.reset();
    }

    // Asks as the page does and waits for the answer.
    Json ask(const std::string& method, const std::string& path, const Json& headers = Json::object(),
             const std::string& body = {}) {
        const std::string uri = "ruvo://app/" + path;
        // The body goes with its length, so zero bytes inside it survive. The temporary header
        // text lives until the call returns, no longer.
        const int number = standin_.request(method.c_str(), uri.c_str(), headers.dump().c_str(), body.data(), body.size());
        Json answer;
        // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. After
        // a timeout the last unanswered state is returned, and the caller's own checks go on from
        // it.
        EXPECT_TRUE(pump_until([&] {
            answer = Json::parse(standin_.answer_text(number));
            return answer.at("answered").get<bool>();
        })) << method << " " << path << " was never answered";
        return answer;
    }

    Json command(const std::string& name, const Json& args) {
        return ask("POST", ".command/" + name, Json::object({{"Content-Type", "application/json"}}), args.dump());
    }

    // Reads the record anew and gives an empty list while no script has been run.
    std::vector<std::string> executed() {
        std::vector<std::string> scripts;
        for (const auto& script : standin_.record().value("executed", Json::array()))
            scripts.push_back(script.get<std::string>());
        return scripts;
    }

    // Searches all scripts run since the last reset and uses none of them up, so it shows that an
    // event was sent but not how often or when.
    bool executed_one_with(const std::string& words) {
        for (const auto& script : executed())
            if (script.find(words) != std::string::npos) return true;
        return false;
    }

    // Members are destroyed in reverse order, so the shell and its commands, declared before app_,
    // outlive the window whose handler calls into them.
    ruvo::Shell shell_;
    ruvo::WindowCommands commands_{shell_};
    std::unique_ptr<platform::App> app_;
    // Borrowed from app_: not to be used once the app is reset or the window has closed.
    platform::Window* window_ = nullptr;
    Standin standin_;
    HWND hwnd_ = nullptr;
};

// The buffer starts zeroed, so an unset variable gives an empty string.
std::string local_app_data() {
    wchar_t folder[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
    return ruvo::narrow(folder);
}

// Runs the same checks with automation off and then on in one process, closing the app at the end
// of each round.
TEST_F(WindowTest, MakesTheWebViewAsTheSettingsSayAndPutsTheBridgeBeforeThePage) {
    for (const bool automation : {false, true}) {
        SCOPED_TRACE(automation ? "automation" : "no automation");
        // Without this, the second round would find the first round's "navigations" in the record
        // and open() would stop waiting too early. The void() only gives both branches of the
        // conditional the same type.
        standin_.reset ? standin_.reset() : void();
        open(automation);
        const Json record = standin_.record();
        const Json& environment = record.at("environment");
        EXPECT_EQ(environment.at("user_data"), local_app_data() + "\\app.quib.ruvo.test\\WebView2");
        EXPECT_EQ(environment.at("language"), "en-GB");
        EXPECT_EQ(environment.at("schemes"), Json::parse(R"([{"name":"ruvo","secure":true,"authority":true,"allowed_origins":["ruvo://app"]}])"));
        EXPECT_FALSE(environment.at("target_version").get<std::string>().empty());
        // Only when asked is the browser open to a driver.
        EXPECT_EQ(environment.at("arguments").get<std::string>().find("--remote-debugging-port") != std::string::npos,
                  automation);
        EXPECT_EQ(record.at("settings").at("AreDevToolsEnabled"), automation);
        EXPECT_EQ(record.at("settings").at("AreBrowserAcceleratorKeysEnabled"), false);
        EXPECT_EQ(record.at("settings").at("AreHostObjectsAllowed"), false);
        EXPECT_EQ(record.at("settings").at("IsWebMessageEnabled"), true);

        EXPECT_EQ(record.at("filters"), Json::parse(R"([{"uri":"ruvo://app/*","context":0}])"));
        ASSERT_EQ(record.at("document_scripts").size(), 1u);
        const std::string bridge = record.at("document_scripts")[0];
        EXPECT_NE(bridge.find("const base = 'ruvo://app/';"), std::string::npos);
        EXPECT_NE(bridge.find("const dragRegions = '#titlebar, [data-drag-region]';"), std::string::npos);
        EXPECT_NE(bridge.find("foldsCase: true"), std::string::npos);
        EXPECT_NE(bridge.find("const topEdge = 5;"), std::string::npos);
        // The text looked for is "{SCHEME}", a placeholder that must not be left in the script.
        // The s suffix is needed: a char added to a plain literal would move a pointer instead of
        // joining text.
        EXPECT_EQ(bridge.find('{' + "SCHEME}"s), std::string::npos);
        EXPECT_EQ(record.at("navigations"), Json::parse(R"([{"uri":"ruvo://app/index.html","went":true}])"));
        // One script was registered before the first navigation; had the bridge come later, the
        // page's own scripts could run without it.
        EXPECT_EQ(record.at("scripts_before_navigation"), 1);
        // The colour #FAF9F6 byte by byte, FA = 250, F9 = 249 and F6 = 246, after an opaque alpha
        // of 255.
        EXPECT_EQ(record.at("background"), Json::parse("[255, 250, 249, 246]"));
        EXPECT_EQ(record.at("visible"), true);

        // The real window: its title, no title bar, the web view over all of it.
        EXPECT_EQ(record.at("parent"), static_cast<std::int64_t>(reinterpret_cast<INT_PTR>(hwnd_)));
        wchar_t title[64] = {};
        ::GetWindowTextW(hwnd_, title, 64);
        EXPECT_EQ(ruvo::narrow(title), "Quib Ruvo ✓");
        RECT frame{}, client{};
        ::GetWindowRect(hwnd_, &frame);
        ::GetClientRect(hwnd_, &client);
        // The client area's own origin, turned into screen coordinates: if it lies at the frame's
        // top, no height is lost to a caption.
        POINT corner{0, 0};
        ::ClientToScreen(hwnd_, &corner);
        EXPECT_EQ(corner.y, frame.top) << "a title bar is left above the page";
        // The page gets the size asked for; the frame's side and bottom borders lie outside it.
        const int dpi = static_cast<int>(::GetDpiForWindow(hwnd_));
        // Sizes in the settings are for 96 dpi. At 144 dpi, 700 becomes 700 * 144 / 96 = 1050
        // pixels.
        EXPECT_EQ(client.right, ::MulDiv(700, dpi, 96));
        EXPECT_EQ(client.bottom, ::MulDiv(500, dpi, 96));
        EXPECT_GT(frame.right - frame.left, client.right);
        EXPECT_EQ(record.at("bounds"), Json({0, 0, client.right, client.bottom}));
        app_.reset();
        EXPECT_EQ(standin_.record().at("closed"), true);
    }
}

TEST_F(WindowTest, ServesThePageFilesWithTheirTypesAndThePolicy) {
    open();
    struct Case {
        std::string path, file, type;
    };
    // The empty path has to give the index page, and "?v=2" has to be left out when the file is
    // looked up but not upset its type.
    const std::vector<Case> cases = {
        {"", "index.html", "text/html; charset=utf-8"},
        {"index.html", "index.html", "text/html; charset=utf-8"},
        {"style.css?v=2", "style.css", "text/css; charset=utf-8"},
        {"host-desktop.js", "host-desktop.js", "text/javascript; charset=utf-8"},
        {"fonts/source-sans-3-latin-400-normal.woff2", "fonts/source-sans-3-latin-400-normal.woff2", "font/woff2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Json answer = ask("GET", c.path);
        EXPECT_EQ(answer.at("status"), 200);
        // Page files are answered within the request itself, unlike commands, whose answers are
        // deferred.
        EXPECT_EQ(answer.at("deferred"), false);
        EXPECT_EQ(header(answer, "Content-Type"), c.type);
        EXPECT_EQ(header(answer, "Content-Security-Policy"), policy);
        EXPECT_EQ(header(answer, "X-Content-Type-Options"), "nosniff");
        // The bytes on disk, read apart from the program (Wine's Z: is the build machine's /).
        const std::string bytes = ruvo::test::read_file_text("Z:" RUVO_PAGE_SOURCE "/" + c.file);
        // Guards the comparison below: a wrong source path would read as empty, and an empty
        // answer would then pass as equal.
        ASSERT_FALSE(bytes.empty()) << c.file;
        EXPECT_EQ(unhex(answer.at("body")), bytes);
    }
    const Json missing = ask("GET", "no-such-file.js");
    EXPECT_EQ(missing.at("status"), 404);
    EXPECT_EQ(header(missing, "Content-Security-Policy"), std::nullopt);
    // Page files are only for GET and commands are not, so each is asked for here in the wrong way
    // and gets its own status.
    EXPECT_EQ(ask("POST", "index.html").at("status"), 405);
    EXPECT_EQ(ask("GET", ".command/read_file").at("status"), 403);
    // The page stays on its own origin.
    EXPECT_EQ(standin_.navigate("https://example.com/"), 0);
    EXPECT_EQ(standin_.navigate("ruvo://app/index.html"), 1);
}

TEST_F(WindowTest, CommandsGoToTheShellAndComeBackAsJsonBytesOrItsSentence) {
    open();
    ruvo::test::TempDir dir;
    // The name holds a space, "#", "%" and letters outside ASCII, which would be cut or changed if
    // the path were put in a header or address unencoded.
    const std::string granted = dir / "Größe #1 %.qib";
    const std::string other = dir / "other.qib";
    // The s suffix keeps the zero byte; a plain literal would end the string there and the test
    // would no longer cover binary content.
    ruvo::test::write_file_text(granted, "PK\x03\x04 granted\x00\xff"s);
    ruvo::test::write_file_text(other, "not given");
    // Only this file is granted. The other one exists on disk too, so its refusal below comes from
    // the missing grant and not from a missing file.
    ruvo::grant_opened(shell_, {granted});

    const Json read = command("read_file", {{"path", granted}});
    EXPECT_EQ(read.at("status"), 200);
    EXPECT_EQ(read.at("deferred"), true);
    EXPECT_EQ(header(read, "Content-Type"), "application/octet-stream");
    EXPECT_EQ(unhex(read.at("body")), "PK\x03\x04 granted\x00\xff"s);

    const Json refused = command("read_file", {{"path", other}});
    EXPECT_EQ(refused.at("status"), 500);
    EXPECT_EQ(unhex(refused.at("body")), "Quib Ruvo was not given that file.");

    // A raw body, its path percent-encoded in a header as the bridge sends it.
    const std::string written = "PK\x03\x04 written \xe2\x9c\x93"s;
    // The body is the file's bytes as they are, which leaves no room for JSON arguments; so the
    // path travels in X-Path.
    const Json write = ask("POST", ".command/write_file",
                           Json::object({{"Content-Type", "application/octet-stream"},
                                         {"X-Path", platform::percent_encode(granted)}}),
                           written);
    EXPECT_EQ(write.at("status"), 200);
    EXPECT_EQ(header(write, "Content-Type"), "application/json");
    EXPECT_EQ(Json::parse(unhex(write.at("body"))).at("status"), "ok");
    EXPECT_EQ(ruvo::test::read_file_text(granted), written);

    const Json hash = command("file_hash", {{"path", other}});
    EXPECT_EQ(hash.at("status"), 500);
    EXPECT_EQ(unhex(hash.at("body")), "Quib Ruvo was not given that file.");
}

TEST_F(WindowTest, CallsAreTakenOnlyFromTheProgramsOwnPage) {
    int calls = 0;
    open(false, [&calls](platform::Call, platform::Respond respond) {
        ++calls;
        respond(platform::Response::json("true"));
    });
    struct Case {
        std::string source, path;
        int status, calls;
    };
    // The counts add up over the cases: 1 after the first, still 1 through the three refusals, 2
    // after the last. The third source holds the program's address further along, so a check that
    // merely searched for it would let the call through.
    const std::vector<Case> cases = {
        {"ruvo://app/index.html", ".command/recent_list", 200, 1},
        {"about:blank", ".command/recent_list", 403, 1},
        {"https://example.com/ruvo://app/", ".command/recent_list", 403, 1},
        {"about:blank", ".window/minimise", 403, 1},
        {"ruvo://app/index.html", ".command/recent_list", 200, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " " + c.path);
        standin_.set_source(c.source.c_str());
        const Json answer = ask("POST", c.path, Json::object({{"Content-Type", "application/json"}}), "{}");
        EXPECT_EQ(answer.at("status"), c.status);
        EXPECT_EQ(calls, c.calls);
        // A refused ".window/minimise" must have no effect besides its 403, so the window is
        // looked at as well.
        EXPECT_FALSE(::IsIconic(hwnd_));
    }
}

TEST_F(WindowTest, AnAnswerThatComesAfterTheProgramsLoopIsGoneIsDropped) {
    platform::Respond held;
    open(false, [&held](platform::Call, platform::Respond respond) { held = std::move(respond); });
    const std::string uri = "ruvo://app/.command/slow";
    // Sent directly and not through ask(), which would wait its 20 seconds for an answer that is
    // not to come and then fail.
    const int number = standin_.request("POST", uri.c_str(), R"({"Content-Type":"application/json"})", "{}", 2);
    ASSERT_TRUE(pump_until([&] { return static_cast<bool>(held); }));
    // The app goes while `held` still keeps its Respond, so the call below finds no window or loop
    // to deliver to.
    app_.reset();
    // From another thread, as a command's runner would, long after.
    std::thread([&held] { held(platform::Response::json("true")); }).join();
    // One emptying of the queue, so an answer wrongly posted by the late call would be delivered
    // before the check.
    pump_until([] { return true; });
    EXPECT_EQ(Json::parse(standin_.answer_text(number)).at("answered"), false);
}

TEST_F(WindowTest, RawAnswersCarryTheirHeadersPercentEncoded) {
    platform::Call seen;
    open(false, [&seen](platform::Call call, platform::Respond respond) {
        seen = call;
        // From another thread, as the shell's runner answers.
        std::thread([respond] {
            // The window's thread stands in join() while this runs, so responding must not wait
            // for that thread, or both would hang.
            respond(platform::Response::bytes({0, 1, 2}, {{"x-meta", "{\"name\":\"Größe 100%\"}"}}));
        }).join();
    });
    const Json answer = ask("POST", ".command/recovery%20get",
                            Json::object({{"Content-Type", "application/octet-stream"}, {"X-Key", "a%20b"}}),
                            "\x01\x02"s);
    // The command's name arrives decoded, while header values stay encoded as sent; header names
    // are looked up in lower case.
    EXPECT_EQ(seen.name, "recovery get");
    EXPECT_TRUE(seen.raw);
    EXPECT_EQ(seen.headers.at("x-key"), "a%20b");
    EXPECT_EQ(std::string(seen.body.begin(), seen.body.end()), "\x01\x02");
    EXPECT_EQ(unhex(answer.at("body")), "\x00\x01\x02"s);
    // Encoding works on UTF-8 bytes: ö becomes %C3%B6, ß becomes %C3%9F, and the percent sign
    // itself %25, so that decoding gives the same text back.
    EXPECT_EQ(header(answer, "x-meta"), "%7B%22name%22%3A%22Gr%C3%B6%C3%9Fe%20100%25%22%7D");
}

TEST_F(WindowTest, WindowOperationsFromThePageChangeTheRealWindow) {
    open();
    struct Step {
        std::string op;
        bool iconic, zoomed;
    };
    // Each step starts from the state the one before it left, so the order matters. The last pair
    // shows that "show" does not restore a minimised window.
    const std::vector<Step> steps = {
        {"minimise", true, false},      {"unminimise", false, false}, {"toggle-maximise", false, true},
        {"toggle-maximise", false, false}, {"minimise", true, false}, {"show", true, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.op);
        const Json answer = ask("POST", ".window/" + step.op);
        EXPECT_EQ(answer.at("status"), 200);
        EXPECT_EQ(unhex(answer.at("body")), "null");
        EXPECT_EQ(::IsIconic(hwnd_) != FALSE, step.iconic);
        EXPECT_EQ(::IsZoomed(hwnd_) != FALSE, step.zoomed);
        // The state is asked for both through the page's request and through the C++ call, which
        // must agree with what Windows reports.
        EXPECT_EQ(unhex(ask("POST", ".window/is-maximised").at("body")), step.zoomed ? "true" : "false");
        EXPECT_EQ(window_->is_maximised(), step.zoomed);
    }
    EXPECT_TRUE(executed_one_with("globalThis.ruvoShell.emit(\"window:resized\""));
}

TEST_F(WindowTest, EventsReachThePageAndAHeldCloseWaitsForIt) {
    open();
    // With no payload given, the script carries null; a payload is put into the script as the JSON
    // it already is.
    window_->emit("ruvo-handed");
    window_->emit("setup", R"({"step":"copy"})");
    EXPECT_TRUE(executed_one_with(R"(globalThis.ruvoShell && globalThis.ruvoShell.emit("ruvo-handed", null))"));
    EXPECT_TRUE(executed_one_with(R"(globalThis.ruvoShell.emit("setup", {"step":"copy"}))"));

    // From here a close only sends the page an event, and the window stays until the page asks for
    // ".window/destroy".
    ask("POST", ".window/hold-close");
    window_->close();
    ASSERT_TRUE(pump_until([&] { return executed_one_with("\"window:close-requested\""); }));
    EXPECT_TRUE(::IsWindow(hwnd_));
    EXPECT_NE(app_->find_window("main"), nullptr);
    // The page lets it go.
    ask("POST", ".window/destroy");
    ASSERT_TRUE(pump_until([&] { return app_->find_window("main") == nullptr; }));
    EXPECT_FALSE(::IsWindow(hwnd_));
}

TEST_F(WindowTest, AWindowNotHeldClosesAtOnce) {
    open();
    window_->close();
    ASSERT_TRUE(pump_until([&] { return app_->find_window("main") == nullptr; }));
    EXPECT_FALSE(::IsWindow(hwnd_));
    EXPECT_FALSE(executed_one_with("close-requested"));
    // With its last window gone, the loop has to return at once rather than wait for messages that
    // will not come.
    EXPECT_EQ(app_->run(), 0);
}

TEST_F(WindowTest, FilesDroppedOnThePageArriveAsPaths) {
    open();
    std::vector<std::string> dropped;
    // The page is told the texts the program answers for the paths (here: the sheet alone).
    window_->on_drop([&](const std::vector<std::string>& paths) {
        dropped = paths;
        return std::vector<std::string>{paths.front()};
    });
    // The doubled backslashes are JSON's escapes, so the first path is C:\sheets\a.qib. The checks
    // follow without pumping, so the callback must have run before this call returns.
    standin_.drop(R"(["C:\\sheets\\a.qib", "C:\\pictures\\Größe.png"])");
    EXPECT_EQ(dropped, (std::vector<std::string>{"C:\\sheets\\a.qib", "C:\\pictures\\Größe.png"}));
    EXPECT_TRUE(executed_one_with(
        R"(globalThis.ruvoShell.emit("window:drag-drop", {"kind":"drop","paths":["C:\\sheets\\a.qib"]}))"));
}

// The top-level window titled `title` that `owner` owns; none while there is none.
HWND owned_window(HWND owner, const std::wstring& title) {
    // EnumWindows takes a plain function pointer, so the lambda can capture nothing and its state
    // travels through LPARAM. The title can be a reference because the enumeration ends before the
    // function returns.
    struct Search {
        HWND owner;
        const std::wstring& title;
        HWND found = nullptr;
    } search{owner, title};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            wchar_t text[64] = {};
            ::GetWindowTextW(window, text, 64);
            // Both owner and title must match. TRUE goes on to the next window, FALSE stops at the
            // first match; a title longer than the 63 characters that fit the buffer would not
            // match.
            if (::GetWindow(window, GW_OWNER) != s.owner || s.title != text) return TRUE;
            s.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST_F(WindowTest, TheDialogsAreTheWindowsOwnOnThreadsOfTheirOwnWhileTheLoopGoesOn) {
    open();
    struct Case {
        std::wstring title;
        // Wraps the two dialogs' different results in one shape: `done` gets true when nothing was
        // chosen. It is copied into the inner callback, as the answer comes after `show` has
        // returned.
        std::function<void(std::function<void(bool)>)> show;
    };
    const std::vector<Case> cases = {
        {L"Open",
         [&](std::function<void(bool)> done) {
             window_->open_dialog({"Open", {"Quib sheet", {"qib", "nalu"}}, true},
                                  [done](std::vector<std::string> picked) { done(picked.empty()); });
         }},
        {L"Save as",
         [&](std::function<void(bool)> done) {
             window_->save_dialog({"Save as", {"Quib sheet", {"qib"}}, "Notes.qib"},
                                  [done](std::optional<std::string> chosen) { done(!chosen.has_value()); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ruvo::narrow(c.title));
        // Empty until the callback has run, which keeps "no answer yet" apart from "something was
        // picked".
        std::optional<bool> cancelled;
        c.show([&](bool none) { cancelled = none; });
        HWND dialog = nullptr;
        ASSERT_TRUE(pump_until([&] { return (dialog = owned_window(hwnd_, c.title)) != nullptr; }));
        // The dialog's window must belong to another thread than this one, which has to stay free
        // to run the loop.
        EXPECT_NE(::GetWindowThreadProcessId(dialog, nullptr), ::GetCurrentThreadId());
        EXPECT_FALSE(::IsWindowEnabled(hwnd_)) << "the window takes input under its dialog";
        // The page is still answered meanwhile.
        EXPECT_EQ(unhex(ask("POST", ".window/is-maximised").at("body")), "false");
        ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        ASSERT_TRUE(pump_until([&] { return cancelled.has_value(); }));
        EXPECT_TRUE(*cancelled);
        // Waited for apart from the callback, so the test does not depend on which of the two
        // comes first; the next dialog then starts from an enabled window.
        EXPECT_TRUE(pump_until([&] { return ::IsWindowEnabled(hwnd_) != FALSE; }));
    }
}

}  // namespace
