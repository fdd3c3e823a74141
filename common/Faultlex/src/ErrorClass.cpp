/*
 * Turns result codes and string numbers into text in a caller's buffer or in a notification, by
 * way of the process's shared text store. The forms without a length pass kTextCapacity on to the
 * forms with one, which empty the buffer, ask CurrentTextStore() and cut the answer to fit with
 * CopyCut. ErrorTextOut takes the same path with a buffer of its own and hands the result to
 * plat::Notify. ReturnErrorInstance makes the object, which its caller then owns.
 */
#include "Faultlex/ErrorClass.h"

#include <filesystem>
#include <new>

#include "TextStore.h"
#include "platform/notify.h"

using faultlex::CopyCut;
using faultlex::CurrentTextStore;
using faultlex::kTextCapacity;

BaseErrorClass::BaseErrorClass() = default;
BaseErrorClass::BaseErrorClass(const BaseErrorClass&) = default;
BaseErrorClass::BaseErrorClass(BaseErrorClass&&) noexcept = default;
BaseErrorClass& BaseErrorClass::operator=(const BaseErrorClass&) = default;
BaseErrorClass& BaseErrorClass::operator=(BaseErrorClass&&) noexcept = default;

ErrorClass::ErrorClass() = default;
ErrorClass::ErrorClass(const ErrorClass&) = default;
ErrorClass::ErrorClass(ErrorClass&&) noexcept = default;
ErrorClass& ErrorClass::operator=(const ErrorClass&) = default;
ErrorClass& ErrorClass::operator=(ErrorClass&&) noexcept = default;

// Nothing may escape to a caller that loaded us by name: an exception (say, out
// of memory) leaves an empty text instead.

void ErrorClass::ErrorTextOut(int code) {
    // The low 16 bits hold the number; a code such as 0x00640000 has none and shows nothing,
    // whatever its upper half holds.
    if ((static_cast<unsigned>(code) & 0xFFFF) == 0)
        return;
    try {
        char text[kTextCapacity];
        ErrorTextReturn(code, text, static_cast<int>(sizeof text));
        auto store = CurrentTextStore();
        std::string caption = std::filesystem::path(store->settings().hostProgramPath).filename().string();
        plat::Notify(plat::NotifyKind::Error, caption, text);
    } catch (...) {
    }
}

void ErrorClass::ErrorTextReturn(int code, char* buffer) {
    ErrorTextReturn(code, buffer, static_cast<int>(kTextCapacity));
}

void ErrorClass::GetTranslatedText(int number, char* buffer) {
    GetTranslatedText(number, buffer, static_cast<int>(kTextCapacity));
}

void ErrorClass::ErrorTextReturn(int code, char* buffer, int length) {
    if (!buffer || length <= 0)
        return;
    buffer[0] = '\0';
    try {
        CopyCut(CurrentTextStore()->ErrorText(code), buffer, static_cast<size_t>(length));
    } catch (...) {
        buffer[0] = '\0';
    }
}

void ErrorClass::GetTranslatedText(int number, char* buffer, int length) {
    if (!buffer || length <= 0)
        return;
    buffer[0] = '\0';
    // Widened before the addition, since INT_MAX + 2000 would overflow an int. Number 1 becomes
    // string 2001, while -2001 becomes -1 and leaves the buffer empty.
    const long long id = static_cast<long long>(number) + 2000;
    if (id < 0 || id > 0xFFFF)
        return;
    try {
        CopyCut(CurrentTextStore()->TranslatedText(static_cast<int>(id)), buffer, static_cast<size_t>(length));
    } catch (...) {
        buffer[0] = '\0';
    }
}

extern "C" FAULTLEX_API BaseErrorClass* ReturnErrorInstance() {
    return new (std::nothrow) ErrorClass();
}
