#include <gtest/gtest.h>
#include "models/conf_mgr_models.h"
TEST(ConfMgrBase, Builds) { pipral::CConfMgr m; EXPECT_STREQ(m.GetFamilyName(), "Base Class Conf Mgr"); }
