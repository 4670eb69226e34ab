/*
 * Chooses the backend from `target`: PgStorage when it claims the target, otherwise a SQLite file
 * at that path, passing `durable` to either.
 */
#include "server/StorageFactory.h"

#include "server/PgStorage.h"
#include "server/SqliteStorage.h"

namespace server {

std::shared_ptr<Storage> OpenStorage(const std::string& target, bool durable)
{
    if (PgStorage::IsTarget(target)) {
        PgStorage::Options options;
        options.durable = durable;
        return std::make_shared<PgStorage>(target, options);
    }
    SqliteStorage::Options options;
    options.durable = durable;
    return std::make_shared<SqliteStorage>(target, options);
}

} // namespace server
