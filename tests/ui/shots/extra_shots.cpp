#include "shots/shot.h"

namespace quillex::test {

std::vector<Shot> extraShots()
{
    return {};
}

} // namespace quillex::test
