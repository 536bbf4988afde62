// COM on the WebView2 backend: owned references, the completion and event handlers the
// web view calls back, and the texts it hands over in task memory.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "WebView2.h"

namespace platform::win32 {

using Microsoft::WRL::ComPtr;

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// A text the web view allocated with CoTaskMemAlloc, freed once.
class CoText {
  public:
    CoText() = default;
    ~CoText() { ::CoTaskMemFree(text_); }
    CoText(const CoText&) = delete;
    CoText& operator=(const CoText&) = delete;
    LPWSTR* put() { return &text_; }
    std::wstring_view view() const { return text_ ? std::wstring_view(text_) : std::wstring_view(); }
    std::string utf8() const { return narrow(view()); }

  private:
    LPWSTR text_ = nullptr;
};

// `from` as another of its interfaces, or none. (mingw-w64 knows no identifiers of the
// SDK's interfaces, so each is named.)
template <typename Interface>
ComPtr<Interface> query(IUnknown* from, const IID& iid) {
    ComPtr<Interface> as;
    if (from) from->QueryInterface(iid, reinterpret_cast<void**>(as.GetAddressOf()));
    return as;
}

// A copy of `text` in task memory, for the web view to free.
LPWSTR co_copy(std::wstring_view text);

// One of the web view's handler interfaces (each has one Invoke), calling a function.
template <typename Interface, typename... Args>
class Handler final : public Interface {
  public:
    using Function = std::function<HRESULT(Args...)>;
    Handler(const IID& iid, Function function) : iid_(iid), function_(std::move(function)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == iid_) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_ ? function_(args...) : S_OK; }

  private:
    ~Handler() = default;
    const IID iid_;
    Function function_;
    std::atomic<ULONG> refs_{0};
};

// A handler held by a ComPtr from the start (COM objects count their own references).
template <typename Interface, typename... Args>
ComPtr<Interface> handler(const IID& iid, std::type_identity_t<std::function<HRESULT(Args...)>> function) {
    return ComPtr<Interface>(new Handler<Interface, Args...>(iid, std::move(function)));
}

// "0x80070002": a failure code as the system writes it.
std::string hresult_text(HRESULT result);

// Throws with `what` and the failure code when `result` is a failure.
void check(HRESULT result, std::string_view what);

}  // namespace platform::win32
