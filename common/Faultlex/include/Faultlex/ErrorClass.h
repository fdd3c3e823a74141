// libFaultlex: texts of result codes and the translated message texts of the
// test programs.
//
// Programs load the library by absolute path at run time, take the one C entry
// `ReturnErrorInstance`, create an object per request, call one operation and
// delete the object (as an ErrorClass) before they may free the library.
//
// Texts come, in this order, from the scanner library's own message for a
// sense code, the language catalogue of the installed language, and the
// library's built-in English texts (see README.md).
#pragma once

#include "Faultlex/FaultlexExport.h"

class FAULTLEX_API BaseErrorClass {
public:
    BaseErrorClass();
    BaseErrorClass(const BaseErrorClass&);
    BaseErrorClass(BaseErrorClass&&) noexcept;
    BaseErrorClass& operator=(const BaseErrorClass&);
    BaseErrorClass& operator=(BaseErrorClass&&) noexcept;

    // The first three slots are the interface that every loader relies on;
    // their order never changes.
    virtual void ErrorTextOut(int code) = 0;
    // Writes at most 256 bytes (255 and the terminating zero).
    virtual void ErrorTextReturn(int code, char* buffer) = 0;
    // Writes at most 256 bytes (255 and the terminating zero).
    virtual void GetTranslatedText(int number, char* buffer) = 0;

    // Forms that know the caller's buffer: at most length - 1 bytes and the
    // terminating zero; nothing for a null buffer or a length of 0 or less.
    // Appended after the first three slots so older loaders keep working.
    virtual void ErrorTextReturn(int code, char* buffer, int length) = 0;
    virtual void GetTranslatedText(int number, char* buffer, int length) = 0;

    // Placed after the operations so their slots stay where loaders expect
    // them. Programs that load the library by name hold and delete the object
    // as a BaseErrorClass: ErrorClass's type information lives in the library
    // alone, and deleting through the table frees with this library's runtime.
    virtual ~BaseErrorClass() = default;
};

class FAULTLEX_API ErrorClass : public BaseErrorClass {
public:
    ErrorClass();
    ErrorClass(const ErrorClass&);
    ErrorClass(ErrorClass&&) noexcept;
    ErrorClass& operator=(const ErrorClass&);
    ErrorClass& operator=(ErrorClass&&) noexcept;
    ~ErrorClass() override = default;

    // Nothing when the low 16 bits of the code are 0; else the text of
    // ErrorTextReturn is shown to the user (never blocks the caller).
    void ErrorTextOut(int code) override;
    // Module field 0x1FF: the service-provider sentence. Otherwise the scanner
    // library's message for the low 16 bits taken as a sense code, followed by
    // "\n\nqlnResult: <module>-<number>" while the whole stays below 255
    // characters; without such a message the text of the sense-code table.
    void ErrorTextReturn(int code, char* buffer) override;
    // String number + 2000 in the current language, English when the catalogue
    // lacks it, empty when no table has it.
    void GetTranslatedText(int number, char* buffer) override;
    void ErrorTextReturn(int code, char* buffer, int length) override;
    void GetTranslatedText(int number, char* buffer, int length) override;
};

extern "C" {
// A new ErrorClass (null when memory is short); the caller deletes it. The
// entry has the type the programs that load the library by name call it
// through, BaseErrorClass* (*)(): a call through another function type is
// undefined, even where the two pointers would be the same.
FAULTLEX_API BaseErrorClass* ReturnErrorInstance();
}
