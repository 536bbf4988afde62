// A stand-in for the WebView2 runtime, built as a DLL named WebView2Loader.dll and put
// beside the backend's tests in place of the real loader (only there). It makes the
// environment, the controller and the web view the backend asks for, records what the
// backend sets and registers, and lets the test act as the page: ask for a resource, go
// to another address, drop files, read what the backend ran on the page.
//
// Written against the SDK's C declarations: each object is its table of functions,
// every entry the backend is not expected to use answering E_NOTIMPL.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <shlwapi.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "WebView2.h"

namespace {

using Json = nlohmann::json;

// Windows text to UTF-8. The length -1 makes the calls read up to the terminator and count it, so
// L"ab" has size 3 and comes back, with the terminator cut off, as 2 bytes. Null and empty both
// give an empty text.
std::string narrow(const wchar_t* text) {
    if (!text || !*text) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size) - 1);
    return out;
}

// UTF-8 to Windows text with the length given, so no terminator is counted. Empty text returns
// early because MultiByteToWideChar treats a length of 0 as an error.
std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// A text handed out through COM belongs to the caller, who frees it with CoTaskMemFree, so it must
// come from CoTaskMemAlloc. The extra wchar_t takes the terminator: "ab" needs 3 units, 6 bytes.
LPWSTR co_text(std::string_view text) {
    const std::wstring wide = widen(text);
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
    std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    return copy;
}

std::string hex_of(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, so that the shift gives 0 to 15: 0xFF becomes ff and 0x0A becomes 0a. A negative
    // char would index outside the digits.
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string read_stream(IStream* stream) {
    std::string bytes;
    if (!stream) return bytes;
    // The stream is wound back first, since its writer or an earlier call here may have left it at
    // the end. This way the same answer can be read more than once.
    LARGE_INTEGER start{};
    IStream_Seek(stream, start, STREAM_SEEK_SET, nullptr);
    char chunk[65536];
    ULONG got = 0;
    // The end shows as success with 0 bytes, so both the result and the count are tested. A body
    // of 70000 bytes read in full chunks comes as 65536, 4464 and 0.
    while (SUCCEEDED(IStream_Read(stream, chunk, sizeof chunk, &got)) && got > 0)
        bytes.append(chunk, got);
    return bytes;
}

// Everything the backend did, for the test to read.
std::mutex record_lock;
Json record = Json::object();

// A program started by a test writes its record to the file RUVO_STANDIN_RECORD names,
// whole, after each change; the test reads it from outside. Written in place, open to
// readers meanwhile: a rename over it fails while the test is reading it, and would lose
// the last change. A reader may catch it half written, and reads again.
void save_record() {
    // Callers hold record_lock, as this reads the whole record. Without the variable nothing is
    // written, and the record is there for standin_record alone.
    wchar_t path[MAX_PATH] = {};
    if (!::GetEnvironmentVariableW(L"RUVO_STANDIN_RECORD", path, MAX_PATH)) return;
    const std::string text = record.dump();
    // CREATE_ALWAYS empties the old file, so a shorter record leaves no tail of a longer one. If
    // the file cannot be opened this write is skipped, and the next change tries again with the
    // whole record.
    HANDLE file = ::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
}

// Sets one key, replacing its earlier value, so of several calls to put_Bounds the last one is
// kept. The lock is not recursive: code that holds it must not call this or note_more.
void note(const std::string& key, Json value) {
    std::lock_guard lock(record_lock);
    record[key] = std::move(value);
    save_record();
}

// Adds to the list under the key, in the order of the calls. The first use finds null there, which
// push_back turns into an array.
void note_more(const std::string& key, Json value) {
    std::lock_guard lock(record_lock);
    record[key].push_back(std::move(value));
    save_record();
}

// ---- objects: a table first, then a count of references and what else it is ----

struct Object {
    // Must stay the first field, and the struct must have no virtual functions: a COM caller takes
    // the first pointer of an object for its table. A virtual destructor would put another pointer
    // in that place.
    const void* table;
    // Starts at 1 for the code that made the object, which must release it or hand it to an owner.
    std::atomic<ULONG> refs{1};
    std::vector<IID> also;  // the interfaces besides IUnknown it answers to
    void (*free)(Object*) = nullptr;
};

// Object has no virtual destructor, so deleting through Object* would skip the members and
// destructor of the derived type. This casts back first; make stores its address in free, for
// release to call.
template <typename T>
void free_as(Object* object) {
    delete static_cast<T*>(object);
}

// One pointer serves for every interface listed in also, so a match returns self with one more
// reference, which the caller releases. For that to hold, the object's table must begin with the
// entries of each listed interface.
HRESULT STDMETHODCALLTYPE query(void* self, REFIID riid, void** out) {
    auto* object = static_cast<Object*>(self);
    bool known = riid == IID_IUnknown;
    for (const IID& iid : object->also)
        known = known || riid == iid;
    if (!known) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ++object->refs;
    *out = self;
    return S_OK;
}

ULONG STDMETHODCALLTYPE add_ref(void* self) {
    return ++static_cast<Object*>(self)->refs;
}

// Null is accepted, so a destructor can release a member that was not set. The result of the
// decrement itself decides, not a second read of refs: of two releases at once, only one sees 0
// and deletes.
ULONG STDMETHODCALLTYPE release(void* self) {
    if (!self) return 0;
    auto* object = static_cast<Object*>(self);
    const ULONG left = --object->refs;
    if (left == 0 && object->free) object->free(object);
    return left;
}

// Has no parameters, yet fills slots of many signatures. On 64-bit Windows the caller cleans up
// the arguments, so they can be ignored here.
HRESULT STDMETHODCALLTYPE not_implemented() {
    return E_NOTIMPL;
}

// A table whose every entry answers E_NOTIMPL, but for IUnknown's three.
template <typename Table>
Table base_table() {
    Table table;
    // In the C declarations a table is a row of function pointers, so it can be filled as an array
    // of void*. The first three slots of a COM table are QueryInterface, AddRef and Release, in
    // that order.
    void** slots = reinterpret_cast<void**>(&table);
    for (std::size_t i = 0; i < sizeof(Table) / sizeof(void*); ++i)
        slots[i] = reinterpret_cast<void*>(&not_implemented);
    slots[0] = reinterpret_cast<void*>(&query);
    slots[1] = reinterpret_cast<void*>(&add_ref);
    slots[2] = reinterpret_cast<void*>(&release);
    return table;
}

// Makes an object holding one reference. The caller must still set table before handing it out,
// and also, without which query knows IUnknown only.
template <typename T, typename... Args>
T* make(Args&&... args) {
    auto* made = new T(std::forward<Args>(args)...);
    made->free = &free_as<T>;
    return made;
}

template <typename Interface, typename T>
Interface* as(T* object) {
    return reinterpret_cast<Interface*>(object);
}

// The way back from the interface pointer a call receives to the object behind it. Nothing checks
// the type, so T must be the struct the table was set on.
template <typename T, typename Interface>
T* self_of(Interface* object) {
    return reinterpret_cast<T*>(object);
}

// ---- the page's requests ----

struct Headers : Object {
    // One struct serves as the header collection and as the iterator over it, told apart by the
    // table set. The position matters for the iterator only.
    std::vector<std::pair<std::string, std::string>> list;
    std::size_t at = 0;
};

const ICoreWebView2HttpHeadersCollectionIteratorVtbl* iterator_table() {
    // Built once, on first use, and kept while the module is loaded, since objects hold its
    // address. The lambdas capture nothing, so they convert to the plain function pointers a table
    // needs. The other tables are made the same way.
    static const auto table = [] {
        auto t = base_table<ICoreWebView2HttpHeadersCollectionIteratorVtbl>();
        t.GetCurrentHeader = [](ICoreWebView2HttpHeadersCollectionIterator* self, LPWSTR* name, LPWSTR* value) -> HRESULT {
            auto* h = self_of<Headers>(self);
            if (h->at >= h->list.size()) return E_INVALIDARG;
            *name = co_text(h->list[h->at].first);
            *value = co_text(h->list[h->at].second);
            return S_OK;
        };
        t.get_HasCurrentHeader = [](ICoreWebView2HttpHeadersCollectionIterator* self, BOOL* has) -> HRESULT {
            auto* h = self_of<Headers>(self);
            *has = h->at < h->list.size();
            return S_OK;
        };
        t.MoveNext = [](ICoreWebView2HttpHeadersCollectionIterator* self, BOOL* has) -> HRESULT {
            auto* h = self_of<Headers>(self);
            // The position may reach the number of headers, where there is no current one. With
            // two headers the first MoveNext goes to 1 and reports TRUE, the second goes to 2 and
            // reports FALSE.
            ++h->at;
            *has = h->at < h->list.size();
            return S_OK;
        };
        return t;
    }();
    return &table;
}

const ICoreWebView2HttpRequestHeadersVtbl* request_headers_table() {
    static const auto table = [] {
        auto t = base_table<ICoreWebView2HttpRequestHeadersVtbl>();
        t.GetIterator = [](ICoreWebView2HttpRequestHeaders* self, ICoreWebView2HttpHeadersCollectionIterator** out) -> HRESULT {
            auto* iterator = make<Headers>();
            iterator->table = iterator_table();
            iterator->also = {IID_ICoreWebView2HttpHeadersCollectionIterator};
            // The iterator gets its own copy of the list and starts at 0, so two walks do not
            // disturb each other and an iterator may outlive its collection.
            iterator->list = self_of<Headers>(self)->list;
            *out = as<ICoreWebView2HttpHeadersCollectionIterator>(iterator);
            return S_OK;
        };
        return t;
    }();
    return &table;
}

struct Request : Object {
    std::string method, uri;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

const ICoreWebView2WebResourceRequestVtbl* request_table() {
    static const auto table = [] {
        auto t = base_table<ICoreWebView2WebResourceRequestVtbl>();
        t.get_Uri = [](ICoreWebView2WebResourceRequest* self, LPWSTR* out) -> HRESULT {
            *out = co_text(self_of<Request>(self)->uri);
            return S_OK;
        };
        t.get_Method = [](ICoreWebView2WebResourceRequest* self, LPWSTR* out) -> HRESULT {
            *out = co_text(self_of<Request>(self)->method);
            return S_OK;
        };
        t.get_Content = [](ICoreWebView2WebResourceRequest* self, IStream** out) -> HRESULT {
            // An empty body comes out as a null stream with S_OK, so the caller has to test the
            // pointer as well as the result. SHCreateMemStream copies the bytes, so the stream
            // does not depend on the request staying alive.
            const std::string& body = self_of<Request>(self)->body;
            *out = body.empty() ? nullptr
                                : ::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                                                      static_cast<UINT>(body.size()));
            return S_OK;
        };
        t.get_Headers = [](ICoreWebView2WebResourceRequest* self, ICoreWebView2HttpRequestHeaders** out) -> HRESULT {
            auto* headers = make<Headers>();
            headers->table = request_headers_table();
            headers->also = {IID_ICoreWebView2HttpRequestHeaders};
            headers->list = self_of<Request>(self)->headers;
            *out = as<ICoreWebView2HttpRequestHeaders>(headers);
            return S_OK;
        };
        return t;
    }();
    return &table;
}

struct Response : Object {
    int status = 0;
    std::string reason, headers;
    // A reference of its own, added in CreateWebResourceResponse and given back in the destructor,
    // so the body can be read after the backend has let go of the stream.
    IStream* content = nullptr;
    ~Response() {
        if (content) IStream_Release(content);
    }
};

const ICoreWebView2WebResourceResponseVtbl* response_table() {
    static const auto table = base_table<ICoreWebView2WebResourceResponseVtbl>();
    return &table;
}

// One request the test made, and what came of it.
struct Exchange {
    Response* response = nullptr;
    bool deferred = false;
    bool completed = false;
};
// Entries are added and not removed, so a number stays valid. Other objects keep the number and
// not a pointer, because a growing vector moves its entries.
std::vector<Exchange> exchanges;  // by request number; touched on the loop's thread only

struct Deferral : Object {
    std::size_t exchange = 0;
};

const ICoreWebView2DeferralVtbl* deferral_table() {
    static const auto table = [] {
        auto t = base_table<ICoreWebView2DeferralVtbl>();
        t.Complete = [](ICoreWebView2Deferral* self) -> HRESULT {
            exchanges[self_of<Deferral>(self)->exchange].completed = true;
            return S_OK;
        };
        return t;
    }();
    return &table;
}

struct RequestArgs : Object {
    Request* request = nullptr;
    std::size_t exchange = 0;
    // The args took over the reference make gave the request, so a backend that keeps the args for
    // a later answer keeps the request too.
    ~RequestArgs() { release(request); }
};

const ICoreWebView2WebResourceRequestedEventArgsVtbl* request_args_table() {
    static const auto table = [] {
        auto t = base_table<ICoreWebView2WebResourceRequestedEventArgsVtbl>();
        t.get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* self, ICoreWebView2WebResourceRequest** out) -> HRESULT {
            auto* request = self_of<RequestArgs>(self)->request;
            // The caller releases what a getter hands out. Without this added reference, that
            // release would delete the request while the args still point to it.
            add_ref(request);
            *out = as<ICoreWebView2WebResourceRequest>(request);
            return S_OK;
        };
        t.put_Response = [](ICoreWebView2WebResourceRequestedEventArgs* self, ICoreWebView2WebResourceResponse* response) -> HRESULT {
            Exchange& exchange = exchanges[self_of<RequestArgs>(self)->exchange];
            // A second answer replaces the first, whose reference is dropped. The response is kept
            // in the exchange and not in the args, which may be gone before standin_answer asks.
            if (exchange.response) release(exchange.response);
            add_ref(response);
            exchange.response = self_of<Response>(response);
            return S_OK;
        };
        t.GetDeferral = [](ICoreWebView2WebResourceRequestedEventArgs* self, ICoreWebView2Deferral** out) -> HRESULT {
            auto* deferral = make<Deferral>();
            deferral->table = deferral_table();
            deferral->also = {IID_ICoreWebView2Deferral};
            // The number is copied, so Complete finds its exchange even when the args are gone.
            // From here on a response alone does not count as an answer.
            deferral->exchange = self_of<RequestArgs>(self)->exchange;
            exchanges[deferral->exchange].deferred = true;
            *out = as<ICoreWebView2Deferral>(deferral);
            return S_OK;
        };
        t.get_ResourceContext = [](ICoreWebView2WebResourceRequestedEventArgs*, COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) -> HRESULT {
            *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
            return S_OK;
        };
        return t;
    }();
    return &table;
}

// ---- navigation and messages ----

struct NavigationArgs : Object {
    std::string uri;
    BOOL cancel = FALSE;
};

const ICoreWebView2NavigationStartingEventArgsVtbl* navigation_args_table() {
    static const auto table = [] {
        auto t = base_table<ICoreWebView2NavigationStartingEventArgsVtbl>();
        t.get_Uri = [](ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* out) -> HRESULT {
            *out = co_text(self_of<NavigationArgs>(self)->uri);
            return S_OK;
        };
        t.put_Cancel = [](ICoreWebView2NavigationStartingEventArgs* self, BOOL cancel) -> HRESULT {
            self_of<NavigationArgs>(self)->cancel = cancel;
            return S_OK;
        };
        t.get_Cancel = [](ICoreWebView2NavigationStartingEventArgs* self, BOOL* cancel) -> HRESULT {
            *cancel = self_of<NavigationArgs>(self)->cancel;
            return S_OK;
        };
        return t;
    }();
    return &table;
}

struct File : Object {
    std::string path;
};

const ICoreWebView2FileVtbl* file_table() {
    static const auto table = [] {
        auto t = base_table<ICoreWebView2FileVtbl>();
        t.get_Path = [](ICoreWebView2File* self, LPWSTR* out) -> HRESULT {
            *out = co_text(self_of<File>(self)->path);
            return S_OK;
        };
        return t;
    }();
    return &table;
}

struct Objects : Object {
    std::vector<Object*> items;
    ~Objects() {
        for (Object* item : items)
            release(item);
    }
};

const ICoreWebView2ObjectCollectionViewVtbl* objects_table() {
    static const auto table = [] {
        auto t = base_table<ICoreWebView2ObjectCollectionViewVtbl>();
        t.get_Count = [](ICoreWebView2ObjectCollectionView* self, UINT32* count) -> HRESULT {
            *count = static_cast<UINT32>(self_of<Objects>(self)->items.size());
            return S_OK;
        };
        t.GetValueAtIndex = [](ICoreWebView2ObjectCollectionView* self, UINT32 index, IUnknown** out) -> HRESULT {
            auto& items = self_of<Objects>(self)->items;
            // With two files, 0 and 1 are valid and 2 is refused. The item goes out as IUnknown,
            // so the caller must query it for ICoreWebView2File to read the path.
            if (index >= items.size()) return E_INVALIDARG;
            add_ref(items[index]);
            *out = reinterpret_cast<IUnknown*>(items[index]);
            return S_OK;
        };
        return t;
    }();
    return &table;
}

struct MessageArgs : Object {
    std::string text;
    Objects* objects = nullptr;
    ~MessageArgs() { release(objects); }
};

const ICoreWebView2WebMessageReceivedEventArgs2Vtbl* message_args_table() {
    static const auto table = [] {
        auto t = base_table<ICoreWebView2WebMessageReceivedEventArgs2Vtbl>();
        t.TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs2* self, LPWSTR* out) -> HRESULT {
            *out = co_text(self_of<MessageArgs>(self)->text);
            return S_OK;
        };
        // This entry belongs to the second version of the interface. Handlers receive the args as
        // the first version and must query for the second to reach the files.
        t.get_AdditionalObjects = [](ICoreWebView2WebMessageReceivedEventArgs2* self, ICoreWebView2ObjectCollectionView** out) -> HRESULT {
            auto* objects = self_of<MessageArgs>(self)->objects;
            add_ref(objects);
            *out = as<ICoreWebView2ObjectCollectionView>(objects);
            return S_OK;
        };
        return t;
    }();
    return &table;
}

// ---- settings, the web view, the controller, the environment ----

struct Settings : Object {};

// The settings share one object under a single key, so this takes the lock itself: note would
// replace the whole object. The comparison with FALSE records true or false and not a number.
void note_setting(const char* name, BOOL value) {
    std::lock_guard lock(record_lock);
    record["settings"][name] = value != FALSE;
    save_record();
}

const ICoreWebView2Settings3Vtbl* settings_table() {
    static const auto table = [] {
        auto t = base_table<ICoreWebView2Settings3Vtbl>();
        t.put_AreDevToolsEnabled = [](ICoreWebView2Settings3*, BOOL v) -> HRESULT {
            note_setting("AreDevToolsEnabled", v);
            return S_OK;
        };
        t.put_IsStatusBarEnabled = [](ICoreWebView2Settings3*, BOOL v) -> HRESULT {
            note_setting("IsStatusBarEnabled", v);
            return S_OK;
        };
        t.put_AreHostObjectsAllowed = [](ICoreWebView2Settings3*, BOOL v) -> HRESULT {
            note_setting("AreHostObjectsAllowed", v);
            return S_OK;
        };
        t.put_IsWebMessageEnabled = [](ICoreWebView2Settings3*, BOOL v) -> HRESULT {
            note_setting("IsWebMessageEnabled", v);
            return S_OK;
        };
        t.put_IsZoomControlEnabled = [](ICoreWebView2Settings3*, BOOL v) -> HRESULT {
            note_setting("IsZoomControlEnabled", v);
            return S_OK;
        };
        t.put_AreBrowserAcceleratorKeysEnabled = [](ICoreWebView2Settings3*, BOOL v) -> HRESULT {
            note_setting("AreBrowserAcceleratorKeysEnabled", v);
            return S_OK;
        };
        return t;
    }();
    return &table;
}

struct View : Object {
    std::string source;
    std::vector<std::string> filters;
    std::vector<ICoreWebView2WebResourceRequestedEventHandler*> requested;
    std::vector<ICoreWebView2NavigationStartingEventHandler*> navigating;
    std::vector<ICoreWebView2WebMessageReceivedEventHandler*> messages;
    Settings* settings = nullptr;
};
// Set when a controller is made; a later one takes its place. While it is null, the calls that act
// as the page do nothing or report failure.
View* the_view = nullptr;  // the one web view made; the test's page

template <typename Handler>
void keep(std::vector<Handler*>& list, Handler* handler, EventRegistrationToken* token) {
    // The list holds its own reference, as the backend may release the handler right after
    // registering it. The token is the new length, so the first handler gets 1.
    handler->lpVtbl->AddRef(handler);
    list.push_back(handler);
    token->value = static_cast<INT64>(list.size());
}

// "ruvo://app/*" matches what starts with "ruvo://app/"; only a trailing * is used.
bool matches(const std::string& filter, const std::string& uri) {
    // A lone * leaves an empty prefix, which matches any address.
    if (!filter.empty() && filter.back() == '*') return uri.starts_with(filter.substr(0, filter.size() - 1));
    return uri == filter;
}

// Goes to `uri` as a page would, asking the backend first; whether it went.
bool navigate(View* view, const std::string& uri) {
    auto* args = make<NavigationArgs>();
    args->table = navigation_args_table();
    args->also = {IID_ICoreWebView2NavigationStartingEventArgs};
    args->uri = uri;
    {
        // The lock covers this step alone: a handler may run a script or navigate, which takes it
        // again through note_more, and holding it would deadlock. The count shows how many
        // document scripts were registered before the page went; with none yet, the key is made as
        // null, of size 0.
        std::lock_guard lock(record_lock);
        record["scripts_before_navigation"] = record["document_scripts"].size();
    }
    for (auto* handler : view->navigating)
        handler->lpVtbl->Invoke(handler, as<ICoreWebView2>(view), as<ICoreWebView2NavigationStartingEventArgs>(args));
    const bool went = !args->cancel;
    release(args);
    // The source changes after the handlers have run, so a handler that calls get_Source still
    // sees the old address. A cancelled navigation leaves the source alone but is recorded, with
    // went false.
    if (went) view->source = uri;
    note_more("navigations", Json{{"uri", uri}, {"went", went}});
    return went;
}

const ICoreWebView2Vtbl* view_table() {
    static const auto table = [] {
        auto t = base_table<ICoreWebView2Vtbl>();
        t.get_Settings = [](ICoreWebView2* self, ICoreWebView2Settings** out) -> HRESULT {
            auto* settings = self_of<View>(self)->settings;
            add_ref(settings);
            *out = as<ICoreWebView2Settings>(settings);
            return S_OK;
        };
        t.get_Source = [](ICoreWebView2* self, LPWSTR* out) -> HRESULT {
            *out = co_text(self_of<View>(self)->source);
            return S_OK;
        };
        t.Navigate = [](ICoreWebView2* self, LPCWSTR uri) -> HRESULT {
            // The result is S_OK even when a handler cancelled; the outcome shows in the
            // navigations recorded and in get_Source.
            navigate(self_of<View>(self), narrow(uri));
            return S_OK;
        };
        t.AddWebResourceRequestedFilter = [](ICoreWebView2* self, LPCWSTR filter,
                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
            // The context is recorded but not compared: standin_request goes by the address alone.
            self_of<View>(self)->filters.push_back(narrow(filter));
            note_more("filters", Json{{"uri", narrow(filter)}, {"context", static_cast<int>(context)}});
            return S_OK;
        };
        t.add_WebResourceRequested = [](ICoreWebView2* self, ICoreWebView2WebResourceRequestedEventHandler* handler,
                                        EventRegistrationToken* token) -> HRESULT {
            keep(self_of<View>(self)->requested, handler, token);
            return S_OK;
        };
        t.add_NavigationStarting = [](ICoreWebView2* self, ICoreWebView2NavigationStartingEventHandler* handler,
                                      EventRegistrationToken* token) -> HRESULT {
            keep(self_of<View>(self)->navigating, handler, token);
            return S_OK;
        };
        t.add_WebMessageReceived = [](ICoreWebView2* self, ICoreWebView2WebMessageReceivedEventHandler* handler,
                                      EventRegistrationToken* token) -> HRESULT {
            keep(self_of<View>(self)->messages, handler, token);
            return S_OK;
        };
        // Events the stand-in never raises: taken and let go.
        t.add_NewWindowRequested = [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventHandler*,
                                      EventRegistrationToken* token) -> HRESULT {
            token->value = 1;
            return S_OK;
        };
        t.add_DocumentTitleChanged = [](ICoreWebView2*, ICoreWebView2DocumentTitleChangedEventHandler*,
                                        EventRegistrationToken* token) -> HRESULT {
            token->value = 1;
            return S_OK;
        };
        t.add_ProcessFailed = [](ICoreWebView2*, ICoreWebView2ProcessFailedEventHandler*,
                                 EventRegistrationToken* token) -> HRESULT {
            token->value = 1;
            return S_OK;
        };
        t.AddScriptToExecuteOnDocumentCreated = [](ICoreWebView2*, LPCWSTR script,
                                                   ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) -> HRESULT {
            note_more("document_scripts", narrow(script));
            // The script is recorded and not run. The handler, which may be null, is called before
            // this returns, so the backend must be ready for its answer inside the call.
            if (done) done->lpVtbl->Invoke(done, S_OK, L"1");
            return S_OK;
        };
        t.ExecuteScript = [](ICoreWebView2*, LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) -> HRESULT {
            note_more("executed", narrow(script));
            if (done) done->lpVtbl->Invoke(done, S_OK, L"null");
            return S_OK;
        };
        return t;
    }();
    return &table;
}

struct Controller : Object {
    View* view = nullptr;
};

const ICoreWebView2Controller2Vtbl* controller_table() {
    static const auto table = [] {
        auto t = base_table<ICoreWebView2Controller2Vtbl>();
        t.get_CoreWebView2 = [](ICoreWebView2Controller2* self, ICoreWebView2** out) -> HRESULT {
            auto* view = self_of<Controller>(self)->view;
            add_ref(view);
            *out = as<ICoreWebView2>(view);
            return S_OK;
        };
        t.put_Bounds = [](ICoreWebView2Controller2*, RECT bounds) -> HRESULT {
            note("bounds", Json{bounds.left, bounds.top, bounds.right, bounds.bottom});
            return S_OK;
        };
        t.put_IsVisible = [](ICoreWebView2Controller2*, BOOL visible) -> HRESULT {
            note("visible", visible != FALSE);
            return S_OK;
        };
        t.put_DefaultBackgroundColor = [](ICoreWebView2Controller2*, COREWEBVIEW2_COLOR colour) -> HRESULT {
            // Alpha comes first: opaque red is recorded as [255, 255, 0, 0].
            note("background", Json{colour.A, colour.R, colour.G, colour.B});
            return S_OK;
        };
        t.MoveFocus = [](ICoreWebView2Controller2*, COREWEBVIEW2_MOVE_FOCUS_REASON) -> HRESULT { return S_OK; };
        t.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller2*) -> HRESULT { return S_OK; };
        t.Close = [](ICoreWebView2Controller2*) -> HRESULT {
            note("closed", true);
            return S_OK;
        };
        return t;
    }();
    return &table;
}

struct Environment : Object {};

const ICoreWebView2EnvironmentVtbl* environment_table() {
    static const auto table = [] {
        auto t = base_table<ICoreWebView2EnvironmentVtbl>();
        t.CreateCoreWebView2Controller = [](ICoreWebView2Environment*, HWND parent,
                                            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) -> HRESULT {
            note("parent", static_cast<INT64>(reinterpret_cast<INT_PTR>(parent)));
            auto* settings = make<Settings>();
            settings->table = settings_table();
            // One table serves the three interfaces, since each later version begins with the
            // entries of the one before. The same holds for the controller's two.
            settings->also = {IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2, IID_ICoreWebView2Settings3};
            auto* view = make<View>();
            view->table = view_table();
            view->also = {IID_ICoreWebView2};
            view->settings = settings;
            the_view = view;
            auto* controller = make<Controller>();
            controller->table = controller_table();
            controller->also = {IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2};
            controller->view = view;
            // The runtime answers later, on the caller's loop; here it is at once, which
            // the backend must take as well.
            ICoreWebView2Controller* made = as<ICoreWebView2Controller>(controller);
            // The extra reference keeps the handler alive through its own Invoke, even if the
            // backend drops its last one there. The controller is released afterwards, so the
            // backend must add a reference inside Invoke to keep it.
            done->lpVtbl->AddRef(done);
            done->lpVtbl->Invoke(done, S_OK, made);
            done->lpVtbl->Release(done);
            release(controller);
            return S_OK;
        };
        t.CreateWebResourceResponse = [](ICoreWebView2Environment*, IStream* content, int status, LPCWSTR reason,
                                         LPCWSTR headers, ICoreWebView2WebResourceResponse** out) -> HRESULT {
            auto* response = make<Response>();
            response->table = response_table();
            response->also = {IID_ICoreWebView2WebResourceResponse};
            response->status = status;
            response->reason = narrow(reason);
            response->headers = narrow(headers);
            response->content = content;
            // The response needs a reference beside the caller's. A null stream is taken too, as
            // an answer without a body, which read_stream turns into empty bytes.
            if (content) IStream_AddRef(content);
            *out = as<ICoreWebView2WebResourceResponse>(response);
            return S_OK;
        };
        return t;
    }();
    return &table;
}

// standin_record and standin_answer both return pointers into this text, so a call to either ends
// the life of the pointer the other gave. Copy the text before calling again.
std::string last_text;  // what the last of the test's calls answered

}  // namespace

// ---- the loader's two functions the backend calls ----

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    *version = co_text("131.0.0.0 stand-in");
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR user_data, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    Json made{{"user_data", narrow(user_data)}};
    if (options) {
        // Set to null before each call, so that after a failed one CoTaskMemFree gets null, which
        // it ignores. A failed call leaves its key out of the record, which tells it from a text
        // that is empty.
        LPWSTR text = nullptr;
        if (SUCCEEDED(options->lpVtbl->get_AdditionalBrowserArguments(options, &text))) made["arguments"] = narrow(text);
        ::CoTaskMemFree(text);
        text = nullptr;
        if (SUCCEEDED(options->lpVtbl->get_Language(options, &text))) made["language"] = narrow(text);
        ::CoTaskMemFree(text);
        text = nullptr;
        if (SUCCEEDED(options->lpVtbl->get_TargetCompatibleBrowserVersion(options, &text)))
            made["target_version"] = narrow(text);
        ::CoTaskMemFree(text);
        ICoreWebView2EnvironmentOptions4* more = nullptr;
        // Set before the query, so the key is there as an empty array when the options have no
        // custom schemes or do not know this version of the interface.
        made["schemes"] = Json::array();
        if (SUCCEEDED(options->lpVtbl->QueryInterface(options, IID_ICoreWebView2EnvironmentOptions4,
                                                      reinterpret_cast<void**>(&more)))) {
            UINT32 count = 0;
            ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
            // What these calls hand out is this function's to free: texts and arrays with
            // CoTaskMemFree, registrations with Release, and the elements before the array that
            // holds them.
            more->lpVtbl->GetCustomSchemeRegistrations(more, &count, &schemes);
            for (UINT32 i = 0; i < count; ++i) {
                LPWSTR name = nullptr;
                BOOL secure = FALSE, authority = FALSE;
                schemes[i]->lpVtbl->get_SchemeName(schemes[i], &name);
                schemes[i]->lpVtbl->get_TreatAsSecure(schemes[i], &secure);
                schemes[i]->lpVtbl->get_HasAuthorityComponent(schemes[i], &authority);
                UINT32 origin_count = 0;
                LPWSTR* origins = nullptr;
                Json allowed = Json::array();
                schemes[i]->lpVtbl->GetAllowedOrigins(schemes[i], &origin_count, &origins);
                for (UINT32 o = 0; o < origin_count; ++o) {
                    allowed.push_back(narrow(origins[o]));
                    ::CoTaskMemFree(origins[o]);
                }
                ::CoTaskMemFree(origins);
                made["schemes"].push_back({{"name", narrow(name)}, {"secure", secure != FALSE},
                                           {"authority", authority != FALSE}, {"allowed_origins", allowed}});
                ::CoTaskMemFree(name);
                schemes[i]->lpVtbl->Release(schemes[i]);
            }
            ::CoTaskMemFree(schemes);
            more->lpVtbl->Release(more);
        }
    }
    // Noted before the handler is invoked, so the options are on record even if the backend goes
    // no further. The backend may make its controller within that Invoke.
    note("environment", made);
    auto* environment = make<Environment>();
    environment->table = environment_table();
    environment->also = {IID_ICoreWebView2Environment};
    done->lpVtbl->Invoke(done, S_OK, as<ICoreWebView2Environment>(environment));
    release(environment);
    return S_OK;
}

// ---- the test's side: it reads what was recorded and acts as the page ----

// Forgets what was recorded, for the next test.
extern "C" __declspec(dllexport) void standin_reset() {
    // Clears the record alone: the web view, its handlers and the exchanges stay, so request
    // numbers go on from where they were. A record file keeps its old content until the next
    // change.
    std::lock_guard lock(record_lock);
    record = Json::object();
}

// Everything recorded so far, as JSON text (valid until the next call).
extern "C" __declspec(dllexport) const char* standin_record() {
    std::lock_guard lock(record_lock);
    last_text = record.dump();
    return last_text.c_str();
}

// Asks for `uri` from the page as `method`, with `headers_json` (an object of texts) and
// `size` bytes of body; the request's number. Called on the loop's thread.
extern "C" __declspec(dllexport) int standin_request(const char* method, const char* uri, const char* headers_json,
                                                     const void* body, size_t size) {
    if (!the_view) return -1;
    auto* request = make<Request>();
    request->table = request_table();
    request->also = {IID_ICoreWebView2WebResourceRequest};
    request->method = method;
    request->uri = uri;
    const Json headers = Json::parse(headers_json);
    for (auto at = headers.begin(); at != headers.end(); ++at)
        request->headers.emplace_back(at.key(), at.value().get<std::string>());
    request->body.assign(static_cast<const char*>(body), size);
    // Added before the handlers run, because they may answer or take a deferral at once, and both
    // look the exchange up by number.
    exchanges.emplace_back();
    auto* args = make<RequestArgs>();
    args->table = request_args_table();
    args->also = {IID_ICoreWebView2WebResourceRequestedEventArgs};
    args->request = request;
    args->exchange = exchanges.size() - 1;
    // The handlers run once if at least one filter matches, however many do. Without a match the
    // request still gets its number, but no handler is asked and standin_answer goes on saying it
    // is not answered.
    bool filtered = false;
    for (const auto& filter : the_view->filters)
        filtered = filtered || matches(filter, uri);
    if (filtered)
        for (auto* handler : the_view->requested)
            handler->lpVtbl->Invoke(handler, as<ICoreWebView2>(the_view),
                                    as<ICoreWebView2WebResourceRequestedEventArgs>(args));
    release(args);
    return static_cast<int>(exchanges.size() - 1);
}

// What the request came to: {"answered": false} until it has its response (and its
// deferral, if taken, is complete); then its status, headers and body (hexadecimal).
extern "C" __declspec(dllexport) const char* standin_answer(int number) {
    Json answer{{"answered", false}};
    if (number >= 0 && static_cast<std::size_t>(number) < exchanges.size()) {
        const Exchange& exchange = exchanges[static_cast<std::size_t>(number)];
        // With a deferral taken, both the response and the completion are needed, in whichever
        // order they came; one without the other still reads as not answered. A number out of
        // range reads the same.
        if (exchange.response && (!exchange.deferred || exchange.completed)) {
            // The body is written in hexadecimal because JSON text must be UTF-8, while a body may
            // hold any bytes.
            answer = {{"answered", true},
                      {"deferred", exchange.deferred},
                      {"status", exchange.response->status},
                      {"reason", exchange.response->reason},
                      {"headers", exchange.response->headers},
                      {"body", hex_of(read_stream(exchange.response->content))}};
        }
    }
    last_text = answer.dump();
    return last_text.c_str();
}

// The page goes to `uri` (a link followed, a form sent); whether the backend let it.
extern "C" __declspec(dllexport) int standin_navigate(const char* uri) {
    return the_view && navigate(the_view, uri) ? 1 : 0;
}

// The web view shows another document than the one it went to (an error page, say),
// without a navigation the backend was asked about.
extern "C" __declspec(dllexport) void standin_set_source(const char* uri) {
    // Neither the handlers nor the record hear of this; get_Source gives the address until the
    // next navigation that goes through.
    if (the_view) the_view->source = uri;
}

// The bridge's message for files dropped on the page, with the files attached.
extern "C" __declspec(dllexport) void standin_drop(const char* paths_json) {
    if (!the_view) return;
    auto* objects = make<Objects>();
    objects->table = objects_table();
    objects->also = {IID_ICoreWebView2ObjectCollectionView};
    for (const auto& path : Json::parse(paths_json)) {
        auto* file = make<File>();
        file->table = file_table();
        file->also = {IID_ICoreWebView2File};
        file->path = path.get<std::string>();
        objects->items.push_back(file);
    }
    auto* args = make<MessageArgs>();
    args->table = message_args_table();
    args->also = {IID_ICoreWebView2WebMessageReceivedEventArgs, IID_ICoreWebView2WebMessageReceivedEventArgs2};
    args->text = "ruvo-drop";
    // The args now own the collection, and the collection its files, so the one release at the end
    // frees the whole chain, except for what the backend added a reference to.
    args->objects = objects;
    for (auto* handler : the_view->messages)
        handler->lpVtbl->Invoke(handler, as<ICoreWebView2>(the_view), as<ICoreWebView2WebMessageReceivedEventArgs>(args));
    release(args);
}
