// The server's contract table and the client library's must describe the same
// service, parameter by parameter.

#include "server/Contract.h"

#include "service/ServiceContract.h"

#include <gtest/gtest.h>

namespace server {
namespace {

// Operations and parameters are compared by position, so both tables must list them in the same
// order, not just hold the same set.
TEST(ClientContract, BothSidesDescribeTheSameOperationsAndParameters)
{
    const auto& mine = Contract::Operations();
    auto theirs = ZizuzuzuZavurir::Operations();
    ASSERT_EQ(mine.size(), theirs.size());
    for (std::size_t i = 0; i < mine.size(); ++i) {
        const OperationSpec& operation = mine[i];
        const OperationDescription& client = *theirs[i];
        SCOPED_TRACE(std::string(operation.name));
        EXPECT_EQ(operation.name, client.Name);
        EXPECT_EQ(operation.responseName, client.ResponseName);
        ASSERT_EQ(operation.parameters.size(), client.Parameters.size());
        for (std::size_t p = 0; p < operation.parameters.size(); ++p) {
            const ParameterSpec& parameter = operation.parameters[p];
            const ParameterDescription& other = client.Parameters[p];
            EXPECT_EQ(parameter.name, other.Name);
            // Only the Int type is compared; any two non-Int types count as equal.
            EXPECT_EQ(parameter.type == ParameterType::Int, other.Type == XsdType::Int);
            // The client's direction flags are a bitmask, and each of In and Out must match
            // FlowsIn and FlowsOut on its own.
            EXPECT_EQ(parameter.FlowsIn(), (other.Flags & parameter_flags::In) != 0);
            EXPECT_EQ(parameter.FlowsOut(), (other.Flags & parameter_flags::Out) != 0);
        }
    }
}

} // namespace
} // namespace server
