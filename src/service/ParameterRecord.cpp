/*
 * Gives each call a vector of value slots built from its operation's row, each slot holding the
 * variant alternative that the request writer reads for that parameter's schema type.
 */
#include "service/ParameterRecord.h"

// Each alternative matches what AppendValue reads with get_if. Binary and other non-numeric types
// fall to the default null string, which the writer routes to string slots.
SoapValue ZeroValue(XsdType type)
{
    switch (type) {
    case XsdType::Boolean:
        return false;
    case XsdType::Float:
    case XsdType::Double:
    case XsdType::Decimal:
        return 0.0;
    case XsdType::Int:
    case XsdType::Short:
    case XsdType::Byte:
        return std::int32_t { 0 };
    case XsdType::Long:
    case XsdType::Integer:
    case XsdType::NonPositiveInteger:
    case XsdType::NegativeInteger:
        return std::int64_t { 0 };
    case XsdType::UnsignedLong:
    case XsdType::NonNegativeInteger:
    case XsdType::PositiveInteger:
    case XsdType::UnsignedInt:
    case XsdType::UnsignedShort:
    case XsdType::UnsignedByte:
        return std::uint64_t { 0 };
    default:
        return std::optional<std::string> {};
    }
}

ParameterRecord::ParameterRecord(const OperationDescription& operation)
    : m_Operation(&operation)
{
    m_Slots.reserve(operation.RecordSize());
    for (const auto& parameter : operation.Parameters)
        m_Slots.push_back(ZeroValue(parameter.Type));
}

void ParameterRecord::Clear()
{
    // Writes by Place, so a row's places must equal their indices, as the contract's static_assert
    // checks.
    for (const auto& parameter : m_Operation->Parameters)
        m_Slots[parameter.Place] = ZeroValue(parameter.Type);
}
