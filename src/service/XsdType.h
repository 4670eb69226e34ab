#pragma once

#include <string_view>

// The built-in XML Schema types a contract-table parameter can have, numbered
// in the service toolkit's order, plus the codes for errors and user types.
enum class XsdType : int {
    Error = -2,
    Unknown = -1,
    String = 0,
    Boolean,
    Float,
    Double,
    Decimal,
    Duration,
    HexBinary,
    Base64Binary,
    AnyUri,
    Id,
    IdRef,
    Entity,
    Notation,
    QName,
    NormalizedString,
    Token,
    Language,
    IdRefs,
    Entities,
    NmToken,
    NmTokens,
    Name,
    NcName,
    Integer,
    NonPositiveInteger,
    NegativeInteger,
    Long,
    Int,
    Short,
    Byte,
    NonNegativeInteger,
    UnsignedLong,
    UnsignedInt,
    UnsignedShort,
    UnsignedByte,
    PositiveInteger,
    DateTime,
    Time,
    Date,
    GMonth,
    GYearMonth,
    GYear,
    GMonthDay,
    GDay,
    UserBase = 0x1000,
};

// The schema name of a built-in type ("string", "int", ...); empty for the
// error, unknown and user codes.
std::string_view XsdTypeName(XsdType type);
