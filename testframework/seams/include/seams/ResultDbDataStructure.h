// The run's result database record, as far as a task sees it: a borrowed
// object that a derived task fills in OnTaskEnd. The worker's own record
// replaces this header.
#pragma once

class CResultDbDataStructure {
public:
    virtual ~CResultDbDataStructure() = default;
};
