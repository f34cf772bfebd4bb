#pragma once
// The process-wide last error every export reports through: a code (0 = none) and a
// text. A host calling from several threads sees whichever call set it last; the store is
// guarded, because the library's own threads set it too (a link that fails on its thread).
#include <cstdint>
#include <exception>
#include <string>

// Code 0 and an empty text; returns 0.
uint32_t ClearError();
// An empty text takes the result-code table's text for the code (empty for codes the
// table lacks). Returns the code.
uint32_t SetError(uint32_t code, const std::string& text = {});
// A caught exception becomes its own code (library errors) or "exception raised" with its
// message; nil clears the error. Returns the code now set.
uint32_t SetExceptionError(std::exception_ptr caught);

uint32_t LastErrorCode();
std::string LastErrorMessage();
