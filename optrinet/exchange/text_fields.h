#pragma once
// The texts of fixed-width record fields between the caller's local code page and
// the device's UTF-8, as the reply readers and the set builders of every record
// convert them. Cuts never split a character; an empty field stays empty.
#include <cstddef>
#include <string>

// A UTF-8 text into its field, cut between characters to the field's width less its
// terminator.
void CopyUtf8Field(char *field, size_t width, const std::string &utf8);
// A device text of a record field converted to the local code page within the
// field's own width.
void FieldToLocal(char *field, size_t width);
// A local text of a record field converted to UTF-8 within the field's own width,
// cut at a character boundary and terminated.
void FieldToUtf8(char *field, size_t width);
// The local text of up to width bytes, as UTF-8 of any length.
std::string TextToUtf8(const char *text, size_t width);
