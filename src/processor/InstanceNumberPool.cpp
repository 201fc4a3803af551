/*
 * Hands out distinct positive instance numbers from one mutex-guarded set, which is heap-allocated
 * and never freed.
 */
#include "processor/InstanceNumberPool.h"

#include <mutex>
#include <set>

namespace tsr
{
namespace
{
struct Pool
{
    std::mutex lock;
    std::set<int> inUse;
};

// Never destroyed: instances may still return numbers during static destruction.
Pool& pool()
{
    static Pool* p = new Pool();
    return *p;
}
} // namespace

int acquireInstanceNumber()
{
    auto& p = pool();
    const std::lock_guard<std::mutex> guard (p.lock);
    // The scan from 1 finds the lowest free number: with {1, 2, 4} held it returns 3, so released
    // numbers are reused first.
    int n = 1;
    while (p.inUse.count (n) != 0)
        ++n;
    p.inUse.insert (n);
    return n;
}

bool claimInstanceNumber (int n)
{
    if (n <= 0)
        return false;
    auto& p = pool();
    const std::lock_guard<std::mutex> guard (p.lock);
    return p.inUse.insert (n).second;
}

void releaseInstanceNumber (int n)
{
    if (n <= 0)
        return;
    auto& p = pool();
    const std::lock_guard<std::mutex> guard (p.lock);
    p.inUse.erase (n);
}
} // namespace tsr
