/*
 * Hands the web view its start-up choices through COM objects that it reads by calling back.
 * make_options copies the choices into an options object, which also holds a registration for the
 * page's scheme when one is named. Texts and lists go out as fresh task memory that the caller
 * frees, so the objects keep their own. Both kinds of object count their references and delete
 * themselves when the last is released.
 */
#include "platform/win32/options.h"

#include <vector>

namespace platform::win32 {

namespace {

HRESULT give_text(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = co_copy(text);
    // co_copy gives null when memory runs out, so `*out` is either a whole text or null.
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Reference counting shared by the two small objects below.
template <typename Self>
class Counted {
  protected:
    ULONG add() { return ++refs_; }
    ULONG drop(Self* self) {
        // Kept in a local because `self`, and the count inside it, is gone once deleted.
        const ULONG left = --refs_;
        if (left == 0) delete self;
        return left;
    }

  private:
    // Starts at zero: the ComPtr that first receives the object takes the first reference. Atomic,
    // so references may be taken and dropped on different threads.
    std::atomic<ULONG> refs_{0};
};

class SchemeRegistration final : public ICoreWebView2CustomSchemeRegistration,
                                 Counted<SchemeRegistration> {
  public:
    SchemeRegistration(std::wstring scheme, std::wstring origin)
        : scheme_(std::move(scheme)), origin_(std::move(origin)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ICoreWebView2CustomSchemeRegistration) {
            *out = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
            // Each pointer handed out carries a reference that the caller must release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add(); }
    ULONG STDMETHODCALLTYPE Release() override { return drop(this); }

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return give_text(scheme_, name); }
    // Has the page treated like one served over https, so features limited to secure contexts work
    // in it.
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
        *secure = TRUE;
        return S_OK;
    }
    // The registration is fixed once made, so its setters refuse.
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_ACCESSDENIED; }
    // Only the page's own origin uses the scheme. The runtime asks this list of every
    // request with an Origin header, its own origin's too; the caller frees the texts and
    // the array.
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        *count = 0;
        *origins = nullptr;
        // With no origin the answer is still a success, with a count of zero and no array.
        if (origin_.empty()) return S_OK;
        auto* list = static_cast<LPWSTR*>(::CoTaskMemAlloc(sizeof(LPWSTR)));
        if (!list) return E_OUTOFMEMORY;
        list[0] = co_copy(origin_);
        // The array is freed here because the caller, told of a failure, receives no pointer to
        // it.
        if (!list[0]) {
            ::CoTaskMemFree(list);
            return E_OUTOFMEMORY;
        }
        *count = 1;
        *origins = list;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
        *has = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_ACCESSDENIED; }

  private:
    ~SchemeRegistration() = default;
    // The destructor is private so that the object can end only through Release; the counting base
    // needs this access to delete it.
    friend class Counted<SchemeRegistration>;
    std::wstring scheme_;
    std::wstring origin_;
};

// Each interface brings its own IUnknown base, but the single AddRef and Release here override
// both, so one count serves the whole object.
class Options final : public ICoreWebView2EnvironmentOptions,
                      public ICoreWebView2EnvironmentOptions4,
                      Counted<Options> {
  public:
    explicit Options(const EnvironmentChoices& choices) : choices_(choices) {
        // Without a scheme the list stays empty and GetCustomSchemeRegistrations reports none.
        if (!choices.scheme.empty())
            schemes_.emplace_back(new SchemeRegistration(choices.scheme, choices.page_origin));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        // The two interfaces sit at different addresses within the object, so each cast matters.
        // IUnknown is answered through the first one each time, since COM compares those pointers
        // to tell whether two references are the same object.
        if (riid == IID_IUnknown || riid == IID_ICoreWebView2EnvironmentOptions) {
            *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        } else if (riid == IID_ICoreWebView2EnvironmentOptions4) {
            *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add(); }
    ULONG STDMETHODCALLTYPE Release() override { return drop(this); }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return give_text(choices_.browser_arguments, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        // Null clears the text, since a wstring cannot be built from a null pointer.
        choices_.browser_arguments = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give_text(choices_.language, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        choices_.language = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return give_text(RUVO_WEBVIEW2_TARGET_VERSION, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_ACCESSDENIED; }

    // The caller frees the array and releases each registration.
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
        UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
        *count = static_cast<UINT32>(schemes_.size());
        *registrations = nullptr;
        if (schemes_.empty()) return S_OK;
        auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            ::CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*) * schemes_.size()));
        if (!list) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < schemes_.size(); ++i) {
            list[i] = schemes_[i].Get();
            // This reference is the caller's to release; the one in `schemes_` stays, so the list
            // can be asked for again.
            list[i]->AddRef();
        }
        *registrations = list;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
        return E_ACCESSDENIED;
    }

  private:
    ~Options() = default;
    friend class Counted<Options>;
    EnvironmentChoices choices_;
    std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_options(const EnvironmentChoices& choices) {
    // The ComPtr raises the count from zero to one, so the object lasts at least as long as the
    // returned pointer.
    return ComPtr<ICoreWebView2EnvironmentOptions>(new Options(choices));
}

}  // namespace platform::win32
