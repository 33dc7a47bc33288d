#pragma once

// The whole C++ API of the rastero library (link rastero; C++17). The C function of the module,
// for hosts in C, has a header of its own: <rastero/RasteroPixelate.h>.

#include <rastero/BmpImage.h>
#include <rastero/BmpPixel.h>
#include <rastero/ColorMatching.h>
#include <rastero/Copying.h>
#include <rastero/HeaderReaders.h>
#include <rastero/Loading.h>
#include <rastero/Pixelate.h>
#include <rastero/Redaction.h>
#include <rastero/Rescale.h>
#include <rastero/Warnings.h>
