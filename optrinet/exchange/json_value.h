#pragma once
// The library's own JSON document. Typed reads never fail: a value of another type
// reads as 0, false or empty text, so mappings read absent or mistyped members
// blindly. Objects keep their members in byte order of their names, which is the
// order every text we write lists them in.
//
// ZVNet loads jsoncpp into the same process, whose classes carry the same names:
// nothing here may leave the library (the component builds with hidden visibility).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Json {

enum ValueType : int { // a fixed type: a bad code is representable
    nullValue = 0,
    intValue = 1,  // 32-bit signed
    uintValue = 2, // 32-bit unsigned, only from the reader
    realValue = 3,
    stringValue = 4,
    booleanValue = 5,
    arrayValue = 6,
    objectValue = 7,
};

enum CommentPlacement : int {
    commentBefore = 0,
    commentAfterOnSameLine = 1,
    commentAfter = 2,
    numberOfCommentPlacement = 3,
};

// A member name that outlives every value (a literal): stored by pointer, never copied.
class StaticString {
public:
    explicit StaticString(const char *text) : text_(text) {}
    const char *c_str() const { return text_; }

private:
    const char *text_;
};

// Text blocks of every value. Blocks come in 16-byte classes so that assigning a
// text of a similar length copies in place.
class ValueAllocator {
public:
    static constexpr size_t kMeasure = size_t(-1); // length: measure up to the zero byte
    virtual ~ValueAllocator();
    virtual char *makeMemberName(const char *name) = 0;
    virtual void releaseMemberName(char *name) = 0;
    virtual char *duplicateStringValue(const char *text, size_t length = kMeasure) = 0;
    virtual void releaseStringValue(char *text) = 0;
};

class DefaultValueAllocator final : public ValueAllocator {
public:
    char *makeMemberName(const char *name) override;
    void releaseMemberName(char *name) override;
    // length + 16 rounded down to a multiple of 16 bytes: the text and a zero byte.
    char *duplicateStringValue(const char *text, size_t length = kMeasure) override;
    void releaseStringValue(char *text) override;
};

// The one process-wide allocator, made on first use.
ValueAllocator *valueAllocator();

class Value {
public:
    static const Value null;

    Value(ValueType type = nullValue);
    Value(int value);
    Value(double value);
    Value(const char *text);
    Value(const std::string &text);
    Value(bool value);
    Value(const Value &other);
    // Takes the payload and comments over, leaving the source null: building and
    // reading trees assigns temporaries everywhere, which need no second copy.
    Value(Value &&other) noexcept;
    ~Value();
    Value &operator=(const Value &other);
    Value &operator=(Value &&other);

    ValueType type() const { return ValueType(type_); }
    bool isNull() const { return type_ == nullValue; }

    // Total reads, as the type table says; asCString never returns a null pointer and
    // reports a read of a value that is not a string in the library's log.
    const char *asCString() const;
    std::string asString() const;
    int asInt() const;
    bool asBool() const;
    // An array's highest index plus one, an object's member count, else 0.
    unsigned size() const;

    // Element and member access. A null value first becomes an array or object;
    // a missing element or member is inserted as null. On a value of another kind the
    // access touches nothing and yields a null scratch value that holds nothing.
    Value &operator[](unsigned index);
    Value &operator[](int index);
    Value &operator[](const char *name);
    Value &operator[](const std::string &name);
    Value &operator[](const StaticString &name);
    // Never insert: Value::null when there is nothing.
    const Value &operator[](unsigned index) const;
    const Value &operator[](int index) const;
    const Value &operator[](const char *name) const;
    const Value &operator[](const std::string &name) const;

    std::vector<std::string> getMemberNames() const;
    bool operator==(const Value &other) const;
    bool operator!=(const Value &other) const { return !(*this == other); }

    void setComment(const std::string &comment, CommentPlacement placement);
    bool hasComment(CommentPlacement placement) const;
    std::string getComment(CommentPlacement placement) const;

    std::string toStyledString() const;

private:
    friend class Reader;
    friend class FastWriter;
    friend class StyledWriter;

    // A member key: an array index or a name (copied, or a static name by pointer).
    class CZString {
    public:
        explicit CZString(unsigned index) : index_(index) {}
        CZString(const char *name, bool copy);
        CZString(const CZString &other);
        CZString &operator=(const CZString &) = delete;
        ~CZString();
        bool operator<(const CZString &other) const;
        bool operator==(const CZString &other) const;
        unsigned index() const { return index_; }
        const char *name() const { return name_; }

    private:
        const char *name_ = nullptr; // null for an index
        unsigned index_ = 0;
        bool owned_ = false;
    };
    using ObjectValues = std::map<CZString, Value>;

    static Value makeUInt(unsigned value);
    Value &resolve(const char *name, bool copyName);
    const Value &find(const char *name) const;
    const ObjectValues *members() const;
    void swapPayload(Value &other);
    bool assignTextInPlace(const Value &source);

    union ValueHolder {
        int int_;
        unsigned uint_;
        double real_;
        bool bool_;
        char *string_;
        ObjectValues *map_;
    } value_;
    uint8_t type_ = nullValue;
    bool allocated_ = false;    // value_.string_ is ours to release
    char **comments_ = nullptr; // null or numberOfCommentPlacement owned texts
};

} // namespace Json
