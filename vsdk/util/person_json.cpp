/*
 * Converts a person record between its struct and nested JSON, with two tables of member pointers
 * driving both directions. Reading walks from Data through PersonInfo to PersonExtension, looks
 * members up by name and converts them to text or 32-bit integers; the first failure ends the
 * walk. Writing builds the same nesting and hands it to the indenting serialiser.
 */
#include "vsdk/util/person_json.h"

#include "vsdk/util/vsdk_json.h"
#include "vsdk/util/vsdk_log.h"

namespace vsdk {
namespace {

using nlohmann::json;


// Extension members in the order they are read.
enum class Kind { Text, Int };
// Exactly one of the two member pointers is set and kind tells which. readField and writeField
// choose by kind alone, so a row where the two disagree would go through a null member pointer.
struct ExtField {
    const char *key;
    Kind kind;
    std::string VSDK_STD_Person::*text;
    int32_t VSDK_STD_Person::*number;
};

// Row order decides what survives a bad reply: if PersonParam3 is missing, PersonCode1 to
// PersonParam2 are already stored and the later rows are left untouched.
const ExtField extensionFields[] = {
    {"PersonCode1", Kind::Text, &VSDK_STD_Person::personCode1, nullptr},
    {"PersonCode2", Kind::Text, &VSDK_STD_Person::personCode2, nullptr},
    {"PersonCode3", Kind::Text, &VSDK_STD_Person::personCode3, nullptr},
    {"PersonReserveName", Kind::Text, &VSDK_STD_Person::personReserveName, nullptr},
    {"PersonParam1", Kind::Int, nullptr, &VSDK_STD_Person::personParam1},
    {"PersonParam2", Kind::Int, nullptr, &VSDK_STD_Person::personParam2},
    {"PersonParam3", Kind::Int, nullptr, &VSDK_STD_Person::personParam3},
    {"PersonParam4", Kind::Int, nullptr, &VSDK_STD_Person::personParam4},
    {"PersonParam5", Kind::Int, nullptr, &VSDK_STD_Person::personParam5},
    {"PersonData1", Kind::Text, &VSDK_STD_Person::personData1, nullptr},
    {"PersonData2", Kind::Text, &VSDK_STD_Person::personData2, nullptr},
    {"PersonData3", Kind::Text, &VSDK_STD_Person::personData3, nullptr},
    {"PersonData4", Kind::Text, &VSDK_STD_Person::personData4, nullptr},
    {"PersonData5", Kind::Text, &VSDK_STD_Person::personData5, nullptr},
};

// PersonInfo members after PersonId, in table order; SaveTime is read, never written.
const ExtField infoFields[] = {
    {"PersonName", Kind::Text, &VSDK_STD_Person::personName, nullptr},
    {"Sex", Kind::Int, nullptr, &VSDK_STD_Person::sex},
    {"IDCard", Kind::Text, &VSDK_STD_Person::idCard, nullptr},
    {"Nation", Kind::Text, &VSDK_STD_Person::nation, nullptr},
    {"Birthday", Kind::Text, &VSDK_STD_Person::birthday, nullptr},
    {"Phone", Kind::Text, &VSDK_STD_Person::phone, nullptr},
    {"Address", Kind::Text, &VSDK_STD_Person::address, nullptr},
    {"SaveTime", Kind::Text, &VSDK_STD_Person::saveTime, nullptr},
    {"LimitTime", Kind::Int, nullptr, &VSDK_STD_Person::limitTime},
    {"StartTime", Kind::Text, &VSDK_STD_Person::startTime, nullptr},
    {"EndTime", Kind::Text, &VSDK_STD_Person::endTime, nullptr},
    {"Label", Kind::Text, &VSDK_STD_Person::label, nullptr},
};

// Each row is mandatory, because jsonMember throws on an absent key. A null in a Text row is
// stored as the word null, while a null in an Int row throws.
void readField(VSDK_STD_Person &p, const json &object, const ExtField &f) {
    const json &v = jsonMember(object, f.key);
    if (f.kind == Kind::Text)
        p.*f.text = jsonText(v);
    else
        p.*f.number = jsonToInt32(v);
}

void writeField(const VSDK_STD_Person &p, json &object, const ExtField &f) {
    if (f.kind == Kind::Text)
        object[f.key] = p.*f.text;
    else
        object[f.key] = p.*f.number;
}

} // namespace

VSDK_STD_Person personFromJson(std::string text) {
    VSDK_STD_Person person;
    try {
        const json root = json::parse(text);
        const json &data = jsonMember(root, "Data");
        person.personType = jsonToInt32(jsonMember(data, "PersonType"));
        const json &info = jsonMember(data, "PersonInfo");
        if (!info.is_object())
            throw JsonConversionError("Not an object");
        const std::string id = jsonText(jsonMember(info, "PersonId"));
        // Both fields get the same value here, but personToJson writes only id back.
        person.id = id;
        person.personId = id;
        for (const ExtField &f : infoFields)
            readField(person, info, f);
        if (info.contains("PersonPhoto"))
            person.personPhoto = jsonText(info["PersonPhoto"]);
        // The extension may be absent as a whole, but once present it needs all its rows. The
        // contains test comes first because operator[] on a const object requires an existing key.
        if (info.contains("PersonExtension")) {
            const json &ext = info["PersonExtension"];
            for (const ExtField &f : extensionFields)
                readField(person, ext, f);
        }
    } catch (const std::exception &e) {
        vsdkTrace(std::string("fromString error ") + e.what() + "\n");
    }
    return person;
}

std::string personToJson(const VSDK_STD_Person &person, std::vector<std::pair<std::string, std::string>> &extra) {
    // The default json object sorts its keys, so output order follows the names, not these
    // assignments.
    json info = json::object();
    info["PersonId"] = person.id;
    for (const ExtField &f : infoFields)
        if (std::string("SaveTime") != f.key)
            writeField(person, info, f);
    info["PersonPhoto"] = person.personPhoto;
    json ext = json::object();
    for (const ExtField &f : extensionFields)
        writeField(person, ext, f);
    info["PersonExtension"] = std::move(ext);

    json data = json::object();
    data["PersonType"] = person.personType;
    data["PersonInfo"] = std::move(info);
    for (auto &pair : extra)
        data[pair.first] = pair.second;
    // Emptied before serialising, so the pairs are gone even when jsonIndented throws.
    extra.clear();
    return jsonIndented(data);
}

} // namespace vsdk
