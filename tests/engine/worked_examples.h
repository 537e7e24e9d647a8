// Two small worked runs, checked both on hand-made seed tables and on a fresh load of the module.
#ifndef TESTS_ENGINE_WORKED_EXAMPLES_H
#define TESTS_ENGINE_WORKED_EXAMPLES_H

#include <cstdint>
#include <vector>

namespace enginetest {

struct WorkedPixel {
  int x, y;
  uint8_t colour;
};

// The seeds the 25 x 17 area in cells of 10 gets from the generator's first 26 numbers, in
// seed order, with the colour under each; (21, 1) is drawn for bin 2 and then drawn again.
const std::vector<WorkedPixel> kSeeds25x17 = {
    {1, 3, 84},   {6, 4, 99},   {11, 4, 104},  {16, 6, 129},  {22, 0, 75},   {21, 3, 104},
    {1, 13, 184}, {3, 16, 216}, {13, 14, 206}, {17, 14, 210}, {24, 11, 187}, {24, 16, 237}};
const WorkedPixel kRedrawn25x17 = {21, 1, 231};

// Pixels of that area worked out by hand.
const std::vector<WorkedPixel> kPixels25x17 = {
    {4, 0, 89},   // seeds 0 and 1 mixed 20 : 12
    {16, 0, 98},  // seed 3 ties seed 4 and, tested first, ranks second
    {0, 8, 134},  // half and half
    {20, 0, 75},  // 18 sixteenths apart: no blend
};

// The 6 x 4 area in cells of 3 whose pixel (x, y) holds 10 y + x: its output, row by row.
const std::vector<uint8_t> kOutput6x4 = {11, 11, 5,  3,  7,  5,  11, 11, 11, 8,  15, 15,
                                         26, 23, 22, 30, 24, 25, 31, 31, 28, 33, 34, 35};

}  // namespace enginetest

#endif
