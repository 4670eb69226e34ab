#pragma once

#include "ui/DlgItemProperty.h"

class BFolder;

// The property dialog of a folder (template 7009, "Folder Property"): its
// name, written back on OK.
class DlgFolder : public DlgItemProperty
{
    Q_OBJECT
public:
    static constexpr int IDD = 7009;

    DlgFolder(BTree& tree, std::shared_ptr<BFolder> item, QWidget* parent = nullptr);
};
