// Result codes of the automation objects, with the values automation clients
// know them by. Every method returns one; its out values count only with
// S_OK unless the method says otherwise.
#pragma once

#include <cstdint>

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
// An interface-specific code (FACILITY_ITF): the program is recording, or has a
// new record ready or a question open, and will not let another record replace
// it. The object's ErrorDescription() says which.
inline constexpr HRESULT KAVENOR_E_RECORDING = static_cast<HRESULT>(0x80040201u);

inline bool Succeeded(HRESULT result) { return result >= 0; }
