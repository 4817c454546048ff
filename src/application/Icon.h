#pragma once

#include <QImage>

// The program's icon: a few piano keys, one of them lit blue.
QImage KorvanelIcon(int size);
