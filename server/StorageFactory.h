#pragma once

#include "server/Storage.h"

#include <memory>
#include <string>

namespace server {

// Opens the store `target` names: a PostgreSQL connection URI
// ("postgresql://..." or "postgres://...") opens PgStorage, anything else is
// the path of a SQLite file. With `durable` unset commits may skip waiting
// for the disk. Throws StorageError when the store cannot be opened.
std::shared_ptr<Storage> OpenStorage(const std::string& target, bool durable = true);

} // namespace server
