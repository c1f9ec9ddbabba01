#include "shots/shot.h"

namespace quillex::test {

std::vector<Shot> coreShots()
{
    return {};
}

} // namespace quillex::test
