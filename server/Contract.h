#pragma once

#include <string_view>
#include <vector>

namespace server {

enum class ParameterType { String, Int };

// Which way a parameter flows: In is only sent by the caller, Out only
// returned, InOut both.
enum class Direction { In, Out, InOut };

struct ParameterSpec
{
    std::string_view name;
    ParameterType type;
    Direction direction;

    bool FlowsIn() const { return direction != Direction::Out; }
    bool FlowsOut() const { return direction != Direction::In; }
};

struct OperationSpec
{
    std::string_view name;
    std::string_view responseName;
    std::string_view resultName;
    // In table order; the result string is the last one.
    std::vector<ParameterSpec> parameters;

    const ParameterSpec* Find(std::string_view parameter) const;
};

// The service's fourteen operations: request element, parameters in order and
// what comes back. Every operation is document/literal, wrapped, with `token`
// first and a string result last.
class Contract
{
public:
    static const std::vector<OperationSpec>& Operations();
    // The operation with this request element name, or nullptr.
    static const OperationSpec* Find(std::string_view name);
};

} // namespace server
