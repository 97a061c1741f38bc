/*
 * Holds JSON trees as tagged unions, copies and frees them deeply, and renders them as indented
 * text. Arrays and objects share one form, a sorted map from an index or a name to a child, so an
 * array stores just the elements that were touched and output follows key order. Texts, copied
 * names and comments come from one allocator, and each value releases what it owns. Writable
 * access turns a null into a container and inserts what is missing; access of the wrong kind lands
 * in a per-thread throwaway value, and const access in the shared null. The styled writer walks a
 * tree from write(), rendering an array's simple children apart first to learn whether they fit on
 * one line.
 */
#include "exchange/json_value.h"

#include "core/util/library_log.h"
#include "exchange/json_writer.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace Json {

namespace {

const char kEmpty[] = "";

// What a wrong-kind access hands out: a null value whatever was written into it
// before. A small ring, so that a caller still holding the last few of them (or
// members of them) is not left with a dangling reference.
Value &scratch() {
    thread_local Value sinks[16];
    thread_local unsigned next = 0;
    // The seventeenth wrong-kind access on a thread hands out the first sink again. When the
    // counter wraps, the ring keeps its order, because 16 divides the unsigned range.
    Value &sink = sinks[next++ % 16];
    sink = Value();
    return sink;
}

// Indices above this cannot make a size that fits the 32-bit count.
constexpr unsigned kMaxIndex = 0x7FFFFFFFu;

// This order decides both lookup and the order of members in written text, so a change here
// changes every object's output.
int compareNames(const char *a, const char *b) {
    return std::strcmp(a, b);
} // unsigned bytes

} // namespace

// --- allocator ---------------------------------------------------------------

ValueAllocator::~ValueAllocator() = default;

// A null name is measured as length 0 and so becomes an empty name, not a null one. That matters
// because a key with a null name counts as an index.
char *DefaultValueAllocator::makeMemberName(const char *name) {
    return duplicateStringValue(name, kMeasure);
}

void DefaultValueAllocator::releaseMemberName(char *name) {
    std::free(name);
}

char *DefaultValueAllocator::duplicateStringValue(const char *text, size_t length) {
    if (length == kMeasure)
        length = text ? std::strlen(text) : 0;
    // Leaves room for the zero byte in every case: length 0 gives 16 bytes, 15 still gives 16, and
    // 16 gives 32. assignTextInPlace relies on this formula, so the two must change together.
    const size_t block = (length + 16) & ~size_t(15);
    char *copy = static_cast<char *>(std::malloc(block));
    if (!copy)
        throw std::bad_alloc();
    // An empty text may come with a null pointer, which memcpy must not be given.
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

void DefaultValueAllocator::releaseStringValue(char *text) {
    std::free(text);
}

ValueAllocator *valueAllocator() {
    static DefaultValueAllocator instance;
    return &instance;
}

// --- keys --------------------------------------------------------------------

Value::CZString::CZString(const char *name, bool copy)
    : name_(copy ? valueAllocator()->makeMemberName(name) : name), owned_(copy) {}

// An owned name is duplicated so that each key releases its own block; a static name is shared by
// pointer, also by the keys of copied trees.
Value::CZString::CZString(const CZString &other)
    : name_(other.owned_ ? valueAllocator()->makeMemberName(other.name_) : other.name_), index_(other.index_),
      owned_(other.owned_) {}

Value::CZString::~CZString() {
    if (owned_)
        valueAllocator()->releaseMemberName(const_cast<char *>(name_));
}

bool Value::CZString::operator<(const CZString &other) const {
    if (!name_ || !other.name_) {
        // At least one of the two names is null here, so they differ exactly when one key is an
        // index and the other a name.
        if (name_ != other.name_)
            return !name_; // indices before names; one map never mixes them
        // Numeric order puts the highest index last in the map, which is where size() looks for
        // it.
        return index_ < other.index_;
    }
    return compareNames(name_, other.name_) < 0;
}

bool Value::CZString::operator==(const CZString &other) const {
    if (!name_ || !other.name_)
        return name_ == other.name_ && index_ == other.index_;
    return compareNames(name_, other.name_) == 0;
}

// --- life --------------------------------------------------------------------

const Value Value::null;

namespace {
// A code outside 0..255 is kept as the bad code 255.
uint8_t typeCode(ValueType type) {
    // The check comes before the narrowing: 262 cut to a byte would be 6 and pass for an array,
    // whereas here it becomes 255 and stays recognisable as bad.
    const long long code = static_cast<long long>(type);
    return code >= 0 && code <= 255 ? uint8_t(code) : uint8_t(255);
}
} // namespace

// A container gets its map at once, so code that sees an array or object type may use the map
// pointer without a null test. A string made this way has no block: its pointer is null and
// allocated_ stays false.
Value::Value(ValueType type) : type_(typeCode(type)) {
    value_.real_ = 0;
    if (type_ == arrayValue || type_ == objectValue)
        value_.map_ = new ObjectValues();
    else if (type_ == stringValue)
        value_.string_ = nullptr;
}

Value::Value(int value) : type_(intValue) {
    // Clears the wide member first, so that copying or swapping the whole union never reads bytes
    // that were not set.
    value_.real_ = 0;
    value_.int_ = value;
}

Value::Value(double value) : type_(realValue) {
    value_.real_ = value;
}

// A null pointer gives an owned empty text, unlike Value(stringValue), which owns nothing.
Value::Value(const char *text) : type_(stringValue), allocated_(true) {
    value_.string_ = valueAllocator()->duplicateStringValue(text);
}

Value::Value(const std::string &text) : type_(stringValue), allocated_(true) {
    // Bytes after an embedded zero are stored, but the reads, copies and comparisons stop at that
    // zero.
    value_.string_ = valueAllocator()->duplicateStringValue(text.c_str(), text.size());
}

Value::Value(bool value) : type_(booleanValue) {
    value_.real_ = 0;
    value_.bool_ = value;
}

Value::Value(const Value &other) : type_(other.type_) {
    // Takes plain payloads over as they are; for texts and containers the pointer is a placeholder
    // until the switch replaces it with a copy of its own.
    value_ = other.value_;
    switch (other.type_) {
    case stringValue:
        if (other.value_.string_) {
            value_.string_ = valueAllocator()->duplicateStringValue(other.value_.string_);
            allocated_ = true;
        }
        break;
    case arrayValue:
    case objectValue:
        // Copying the map copies each key and child through their own copy constructors, so the
        // whole subtree is duplicated, one level of recursion per level of nesting.
        value_.map_ = new ObjectValues(*other.value_.map_);
        break;
    default:
        break;
    }
    // Copy construction takes comments along, whereas assignment leaves the target's comments as
    // they were.
    if (other.comments_) {
        // The parentheses zero the slots: a null slot means no comment, and the destructor
        // releases all of them.
        comments_ = new char *[numberOfCommentPlacement]();
        for (int i = 0; i < numberOfCommentPlacement; ++i)
            if (other.comments_[i])
                comments_[i] = valueAllocator()->duplicateStringValue(other.comments_[i]);
    }
}

Value::Value(Value &&other) noexcept
    : value_(other.value_), type_(other.type_), allocated_(other.allocated_), comments_(other.comments_) {
    // The source must give up its pointers, or both destructors would release the same block, map
    // and comments.
    other.value_.real_ = 0;
    other.type_ = nullValue;
    other.allocated_ = false;
    other.comments_ = nullptr;
}

Value Value::makeUInt(unsigned value) {
    Value v;
    v.type_ = uintValue;
    v.value_.uint_ = value;
    return v;
}

// Children are destroyed along with their map, so a deep tree uses stack in proportion to its
// depth.
Value::~Value() {
    switch (type_) {
    case nullValue:
    case intValue:
    case uintValue:
    case realValue:
    case booleanValue:
        break;
    case stringValue:
        if (allocated_)
            valueAllocator()->releaseStringValue(value_.string_);
        break;
    case arrayValue:
    case objectValue:
        delete value_.map_;
        break;
    default: {
        // Only a constructor given a bad type code makes one; its payload is zero.
        char line[256];
        std::snprintf(line, sizeof line, "\033[;31;1m %s [%d]:  %d  \033[0m\n", "Json::Value::~Value", 486,
                      int(type_));
        OptrinetLog::Write(line);
        // The writer takes the value by reference, so printing makes no second bad value whose
        // destructor would log again. A bad code renders as empty text, which leaves just the
        // final line break when the value has no comments.
        OptrinetLog::Write(std::string("\033[;31;1m Json::Value::~Value [487]:  toStyledString = ") +
                           toStyledString() + "  \033[0m\n");
        std::snprintf(line, sizeof line, "\033[;31;1m %s [%d]:  value_.string_ = %s  \033[0m\n",
                      "Json::Value::~Value", 488, "(null)");
        OptrinetLog::Write(line);
        break;
    }
    }
    if (comments_) {
        for (int i = 0; i < numberOfCommentPlacement; ++i)
            valueAllocator()->releaseStringValue(comments_[i]);
        delete[] comments_;
    }
}

// Comments are left out on purpose of the swap: they belong to the place in the tree, so an
// assigned member keeps its own comments and the temporary drops those of the source.
void Value::swapPayload(Value &other) {
    std::swap(value_, other.value_);
    std::swap(type_, other.type_);
    std::swap(allocated_, other.allocated_);
}

// Returns false when the caller must take the general path. Both sides must own a block, which
// also rules out null pointers; the pointer test keeps self-assignment away from memcpy.
bool Value::assignTextInPlace(const Value &source) {
    if (type_ != stringValue || source.type_ != stringValue || !allocated_ || !source.allocated_ ||
        value_.string_ == source.value_.string_)
        return false;
    const size_t mine = std::strlen(value_.string_);
    const size_t theirs = std::strlen(source.value_.string_);
    // Lengths 3 and 12 both fall in class 0 and fit a 16-byte block, while 15 and 16 fall in
    // classes 0 and 1 and do not share one. A text with an embedded zero measures shorter than
    // what its block was made for, so the block is still large enough.
    if (mine / 16 != theirs / 16)
        return false;
    // Same 16-byte class: the block holds the new text and its zero byte.
    std::memcpy(value_.string_, source.value_.string_, theirs + 1);
    return true;
}

Value &Value::operator=(const Value &other) {
    if (assignTextInPlace(other))
        return *this;
    // The copy is complete before this value changes. A failed allocation therefore leaves the
    // target intact, and the source may be this value itself or one of its members.
    Value copy(other);
    swapPayload(copy);
    return *this;
}

Value &Value::operator=(Value &&other) {
    // A text copied in place stays in the source too, so a moved-from value is not always null
    // after assignment.
    if (this == &other || assignTextInPlace(other))
        return *this;
    // Taken out of the source first: the source may be a member of this value, whose
    // old contents the temporary then releases.
    Value taken(std::move(other));
    swapPayload(taken);
    return *this;
}

// --- reads -------------------------------------------------------------------

const char *Value::asCString() const {
    // The pointer refers to the value's own block, so it must not be kept past a change or the
    // destruction of the value.
    if (type_ == stringValue)
        return value_.string_ ? value_.string_ : kEmpty;
    // The log line holds the whole value as styled text, so a mistaken read of a large tree costs
    // a full rendering.
    OptrinetLog::Write("Value::asCString:" + toStyledString() + " failed!\n");
    return kEmpty;
}

std::string Value::asString() const {
    switch (type_) {
    case stringValue:
        return value_.string_ ? value_.string_ : "";
    case booleanValue:
        return value_.bool_ ? "true" : "false";
    // Numbers are not converted: a value holding 12 reads as empty text here.
    default:
        return {};
    }
}

int Value::asInt() const {
    switch (type_) {
    case intValue:
        return value_.int_;
    case uintValue:
        // Values above 2147483647 wrap to negative, 4294967295 to -1. appendScalar casts back to
        // unsigned and gets the original number, so the bits must be kept here.
        return int(value_.uint_);
    case realValue:
        // Outside the 32-bit range (and NaN) reads as the lowest int.
        if (value_.real_ > -2147483649.0 && value_.real_ < 2147483648.0)
            return int(value_.real_);
        return int(-2147483647 - 1);
    case booleanValue:
        return value_.bool_ ? 1 : 0;
    default:
        return 0;
    }
}

bool Value::asBool() const {
    switch (type_) {
    case intValue:
        return value_.int_ != 0;
    case uintValue:
        return value_.uint_ != 0;
    case realValue:
        return value_.real_ != 0.0;
    case stringValue:
        // Any text that is not empty counts as true, even the text "false".
        return value_.string_ && value_.string_[0];
    case booleanValue:
        return value_.bool_;
    case arrayValue:
    case objectValue:
        return size() != 0;
    default:
        return false;
    }
}

unsigned Value::size() const {
    if (type_ == arrayValue)
        return value_.map_->empty() ? 0 : value_.map_->rbegin()->first.index() + 1;
    if (type_ == objectValue)
        return unsigned(value_.map_->size());
    return 0;
}

const Value::ObjectValues *Value::members() const {
    // Arrays hand out their map too; its keys then have null names, so callers that use names must
    // check for an object first.
    return type_ == arrayValue || type_ == objectValue ? value_.map_ : nullptr;
}

// --- access ------------------------------------------------------------------

Value &Value::operator[](unsigned index) {
    // The conversion comes before the index test, so a null value asked for too high an index
    // still becomes an empty array.
    if (type_ == nullValue)
        *this = Value(arrayValue);
    if (type_ != arrayValue || index > kMaxIndex)
        return scratch();
    const CZString key(index);
    // One search serves both purposes: it finds the element or the place to insert it, and the
    // hint spares the insertion a second descent.
    auto it = value_.map_->lower_bound(key);
    if (it != value_.map_->end() && it->first == key)
        return it->second;
    return value_.map_->emplace_hint(it, key, Value())->second;
}

Value &Value::operator[](int index) {
    // Turned away before the conversion, so a negative index leaves a null value null.
    if (index < 0)
        return scratch();
    return (*this)[unsigned(index)];
}

// Shared by the writable name lookups; copyName says whether a newly inserted key owns its name. A
// member that already exists keeps the key it was inserted with.
Value &Value::resolve(const char *name, bool copyName) {
    if (type_ == nullValue)
        *this = Value(objectValue);
    if (type_ != objectValue || !name)
        return scratch();
    // The probe borrows the name, so finding an existing member allocates nothing.
    const CZString probe(name, false);
    auto it = value_.map_->lower_bound(probe);
    if (it != value_.map_->end() && it->first == probe)
        return it->second;
    // The key class has no move constructor, so the map's key is a copy of this temporary: an
    // owned name is duplicated a second time and the temporary releases the first.
    return value_.map_->emplace_hint(it, CZString(name, copyName), Value())->second;
}

Value &Value::operator[](const char *name) {
    return resolve(name, true);
}
Value &Value::operator[](const std::string &name) {
    return resolve(name.c_str(), true);
}
Value &Value::operator[](const StaticString &name) {
    // The map keeps this pointer, and so do copies of the tree, so the text must outlive them all.
    return resolve(name.c_str(), false);
}

const Value &Value::operator[](unsigned index) const {
    if (type_ != arrayValue)
        return null;
    // An array gap reads as null and is not filled, so reading never changes size().
    auto it = value_.map_->find(CZString(index));
    return it == value_.map_->end() ? null : it->second;
}

const Value &Value::operator[](int index) const {
    if (index < 0)
        return null;
    return (*this)[unsigned(index)];
}

const Value &Value::find(const char *name) const {
    if (type_ != objectValue || !name)
        return null;
    auto it = value_.map_->find(CZString(name, false));
    return it == value_.map_->end() ? null : it->second;
}

const Value &Value::operator[](const char *name) const {
    return find(name);
}
const Value &Value::operator[](const std::string &name) const {
    // The name ends at its first zero byte, as in the writable lookup, so both reach the same
    // member.
    return find(name.c_str());
}

std::vector<std::string> Value::getMemberNames() const {
    std::vector<std::string> names;
    if (type_ != objectValue)
        return names;
    names.reserve(value_.map_->size());
    for (const auto &member : *value_.map_)
        names.emplace_back(member.first.name());
    return names;
}

bool Value::operator==(const Value &other) const {
    // Kinds are compared strictly: a signed 1, an unsigned 1 and a real 1.0 are all unequal.
    // Comments play no part.
    if (type_ != other.type_)
        return false;
    switch (type_) {
    case intValue:
        return value_.int_ == other.value_.int_;
    case uintValue:
        return value_.uint_ == other.value_.uint_;
    case realValue:
        return value_.real_ == other.value_.real_;
    case booleanValue:
        return value_.bool_ == other.value_.bool_;
    case stringValue:
        // Covers two strings without a block. A string without one does not equal an owned empty
        // text, since the next test needs both pointers.
        if (value_.string_ == other.value_.string_)
            return true;
        return value_.string_ && other.value_.string_ &&
               std::strcmp(value_.string_, other.value_.string_) == 0;
    case arrayValue:
    case objectValue: {
        // Equal counts let one end test serve both iterators. Entries are what is compared, so an
        // array with a gap differs from one that stores a null there.
        if (value_.map_->size() != other.value_.map_->size())
            return false;
        auto a = value_.map_->begin();
        for (auto b = other.value_.map_->begin(); b != other.value_.map_->end(); ++a, ++b)
            if (!(a->first == b->first) || !(a->second == b->second))
                return false;
        return true;
    }
    default:
        return true; // null, and two values of one bad type code (zero payload)
    }
}

// --- comments ----------------------------------------------------------------

void Value::setComment(const std::string &comment, CommentPlacement placement) {
    if (placement < commentBefore || placement >= numberOfCommentPlacement)
        return;
    if (!comments_)
        comments_ = new char *[numberOfCommentPlacement]();
    // The old comment goes first; for an empty slot this passes null to free, which ignores it.
    valueAllocator()->releaseStringValue(comments_[placement]);
    comments_[placement] = valueAllocator()->duplicateStringValue(comment.c_str(), comment.size());
}

bool Value::hasComment(CommentPlacement placement) const {
    return comments_ && placement >= commentBefore && placement < numberOfCommentPlacement &&
           comments_[placement];
}

std::string Value::getComment(CommentPlacement placement) const {
    return hasComment(placement) ? comments_[placement] : "";
}

std::string Value::toStyledString() const {
    return StyledWriter().write(*this);
}

// --- The texts of values -----------------------------------------------------
// The styled writer lives with the value model: the value's own diagnostics print
// it. The scalar texts are shared with FastWriter.

namespace {

template <typename T> void appendInteger(std::string &out, T value) {
    // The longest 32-bit number, -2147483648, takes 11 characters, so the conversion cannot run
    // out of room and its error code needs no test. No zero byte is written; r.ptr marks the end.
    char buffer[16];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

} // namespace

// Returns false with nothing appended for reals, containers and bad type codes, which the calling
// writer must handle itself.
bool appendScalar(std::string &out, const Value &value) {
    switch (value.type()) {
    case nullValue:
        out += "null";
        return true;
    case intValue:
        appendInteger(out, value.asInt());
        return true;
    case uintValue:
        appendInteger(out, unsigned(value.asInt()));
        return true;
    case stringValue:
        appendQuoted(out, value.asCString());
        return true;
    case booleanValue:
        out += value.asBool() ? "true" : "false";
        return true;
    default:
        return false;
    }
}

namespace {

std::string normalizeEol(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A carriage return with or without a line feed becomes one line feed: "a\r\nb\rc" turns
        // into "a\nb\nc".
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += '\n';
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

void appendReal(std::string &out, double value) {
    char buffer[32];
    // Sixteen significant digits without trailing zeros, whatever the locale: 3.0 is written as 3
    // and so looks like an integer. Some doubles need 17 digits to survive a round trip; the sum
    // of 0.1 and 0.2 is written as 0.3.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 16);
    out.append(buffer, r.ptr);
}

void appendQuoted(std::string &out, const char *text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char *p = text; *p; ++p) {
        // With a signed char, bytes from 0x80 up would be negative, fall below 0x20 and be
        // escaped; as unsigned they pass through unchanged, which keeps UTF-8 text whole.
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(escape, sizeof escape);
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

// --- StyledWriter ------------------------------------------------------------

std::string StyledWriter::write(const Value &root) {
    // Resets the state so that one writer can serve several calls; the previous call moved its
    // document out.
    document_.clear();
    addChildValues_ = false;
    indentString_.clear();
    writeCommentBeforeValue(root);
    writeValue(root);
    writeCommentAfterValueOnSameLine(root);
    document_ += '\n';
    return std::move(document_);
}

void StyledWriter::pushValue(const std::string &text) {
    // While an array is being tried on one line, texts are collected per child; at other times
    // they go straight into the document.
    if (addChildValues_)
        childValues_.push_back(text);
    else
        document_ += text;
}

void StyledWriter::writeIndent() {
    if (!document_.empty()) {
        const char last = document_.back();
        // After a member's " : " this keeps an opening bracket on the line of its name.
        if (last == ' ')
            return; // already indented
        if (last != '\n')
            document_ += '\n';
    }
    document_ += indentString_;
}

void StyledWriter::writeWithIndent(const std::string &text) {
    writeIndent();
    document_ += text;
}

void StyledWriter::writeValue(const Value &value) {
    std::string scalar;
    if (appendScalar(scalar, value)) {
        pushValue(scalar);
        return;
    }
    switch (value.type()) {
    case realValue:
        appendReal(scalar, value.value_.real_);
        pushValue(scalar);
        break;
    case arrayValue:
        writeArrayValue(value);
        break;
    case objectValue: {
        // The pointer cannot be null here, because the type was just found to be an object.
        const auto &members = *value.members();
        if (members.empty()) {
            // Goes through pushValue because an empty object may be an element of an array being
            // tried on one line. The branch below writes to the document directly, which works
            // because isMultilineArray never renders a container with content.
            pushValue("{}");
            break;
        }
        writeWithIndent("{");
        indent();
        for (auto it = members.begin(); it != members.end();) {
            const Value &child = it->second;
            writeCommentBeforeValue(child);
            std::string name;
            appendQuoted(name, it->first.name());
            writeWithIndent(name);
            document_ += " : ";
            writeValue(child);
            // The comma comes before the same-line comment; after a // comment it would be part of
            // the comment.
            if (++it != members.end())
                document_ += ',';
            writeCommentAfterValueOnSameLine(child);
        }
        unindent();
        writeWithIndent("}");
        break;
    }
    default:
        // A bad type code has no text, but holds its place among an array's
        // rendered elements.
        pushValue(std::string());
        break;
    }
}

void StyledWriter::writeArrayValue(const Value &value) {
    const unsigned size = value.size();
    // Must return before isMultilineArray is called: an empty array can itself be a child being
    // rendered, and that call would clear the texts collected for its parent.
    if (size == 0) {
        pushValue("[]");
        return;
    }
    // Besides answering, this call fills childValues_, which the one-line form below prints.
    if (!isMultilineArray(value)) {
        document_ += "[ ";
        for (unsigned index = 0; index < size; ++index) {
            if (index > 0)
                document_ += ", ";
            document_ += childValues_[index];
        }
        document_ += " ]";
        return;
    }
    writeWithIndent("[");
    indent();
    // Texts are present when the line was tried and proved too long; they are then reused. The
    // answer is taken before the loop, because writing a nested array refills childValues_.
    const bool rendered = !childValues_.empty();
    for (unsigned index = 0; index < size; ++index) {
        // Const access, so a gap in the array is written as null without being inserted.
        const Value &child = value[index];
        writeCommentBeforeValue(child);
        if (rendered) {
            writeWithIndent(childValues_[index]);
        } else {
            writeIndent();
            writeValue(child);
        }
        if (index + 1 < size)
            document_ += ',';
        writeCommentAfterValueOnSameLine(child);
    }
    unindent();
    writeWithIndent("]");
}

bool StyledWriter::isMultilineArray(const Value &value) {
    const unsigned size = value.size();
    // A lower estimate of three columns per element settles long arrays without rendering them.
    // The 64-bit factor keeps the product from wrapping for sizes near the index limit.
    bool multiline = size * 3ull >= kRightMargin;
    childValues_.clear();
    for (unsigned index = 0; index < size && !multiline; ++index) {
        const Value &child = value[index];
        // A child container with content forces one element per line, so nothing rendered below
        // can recurse into another array's layout.
        multiline = (child.type() == arrayValue || child.type() == objectValue) && child.size() > 0;
    }
    if (!multiline) {
        childValues_.reserve(size);
        addChildValues_ = true;
        // Exact apart from the children's own lengths: three one-digit numbers give 2 * 3 + 2 = 8,
        // plus 3 makes 11, the length of "[ 1, 2, 3 ]".
        unsigned long long lineLength = 2ull * size + 2; // "[ " + ", " between + " ]"
        for (unsigned index = 0; index < size; ++index) {
            // Each call adds exactly one text, an empty one for a bad type code, so the index
            // below matches the child.
            writeValue(value[index]);
            lineLength += childValues_[index].size();
        }
        // Must be cleared before returning, or later scalars would vanish into childValues_
        // instead of the document.
        addChildValues_ = false;
        multiline = lineLength >= kRightMargin;
    }
    return multiline;
}

void StyledWriter::writeCommentBeforeValue(const Value &value) {
    if (!value.hasComment(commentBefore))
        return;
    document_ += normalizeEol(value.getComment(commentBefore));
    // Ends a // comment before the value's own text begins.
    document_ += '\n';
}

void StyledWriter::writeCommentAfterValueOnSameLine(const Value &value) {
    if (value.hasComment(commentAfterOnSameLine))
        document_ += ' ' + normalizeEol(value.getComment(commentAfterOnSameLine));
    if (value.hasComment(commentAfter)) {
        // This comment gets lines of its own. The closing line break keeps later text out of a //
        // comment, and writeIndent sees it and adds no second one.
        document_ += '\n';
        document_ += normalizeEol(value.getComment(commentAfter));
        document_ += '\n';
    }
}

} // namespace Json
