// Compares an offscreen picture of a Sidetrim window with its reference in
// reference/ (QLN_WRITE_SIDETRIM_REFERENCES=1 writes the reference anew).
#pragma once
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <string>

#include "qln_reference_image.h"

namespace sidetrimtest {

inline void ExpectLooksLike(const QImage& taken, const std::string& name, const std::string& folder = SIDETRIM_REFERENCE_DIR)
{
    qlntest::ExpectLooksLikeReference(taken, folder, name, "QLN_WRITE_SIDETRIM_REFERENCES");
}

}  // namespace sidetrimtest
