/*
 * Maps the serial port and RS-485 records to and from JSON, each level handing its nested part and
 * the direction to the next: all ports, one port, then its attributes.
 */
#include "mappings/serial_records.h"

// Handed the "Attribute" array itself.
template <> void TExchangeAL<CommAttribute>::exchange(Json::Value &v, CommAttribute *r, int direction) {
    const CJsonExchanger x(direction);
    // The index is the place in the array, not the word number: elements 115200, a parity name, 8
    // and 1 give words[3] = 115200, words[0] = 8 and words[1] = 1.
    x.exchangeInt(v, 0, &r->words[3]);
    x.exchangeEnum(v, 1, &r->words[2], ParityNames);
    x.exchangeInt(v, 2, &r->words[0]);
    x.exchangeInt(v, 3, &r->words[1]);
}

template <> void TExchangeAL<CommConfig>::exchange(Json::Value &v, CommConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeCString(v, "ProtocolName", r->ProtocolName);
    x.exchangeInt(v, "PortNo", &r->PortNo);
    TExchangeAL<CommAttribute>::exchange(x.at(v, "Attribute"), &r->Attribute, direction);
}

template <> void TExchangeAL<CommConfigAll>::exchange(Json::Value &v, CommConfigAll *r, int direction) {
    mapping::exchangeEach(v, r->ports, direction);
}

template <> void TExchangeAL<CONFIG_PTZ>::exchange(Json::Value &v, CONFIG_PTZ *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeCString(v, "ProtocolName", r->ProtocolName);
    x.exchangeInt(v, "DeviceNo", &r->DeviceNo);
    x.exchangeInt(v, "NumberInMatrixs", &r->NumberInMatrixs);
    x.exchangeInt(v, "PortNo", &r->PortNo);
    TExchangeAL<CommAttribute>::exchange(x.at(v, "Attribute"), &r->Attribute, direction);
}

OPTRINET_MAPPING_ALL(RS485ConfigAll, channels, true)
