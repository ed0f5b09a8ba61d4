#pragma once
// A long series made drawable: a year of five-minute points is far more than a chart has
// pixel columns, and a line drawn through all of them costs much and shows nothing more.
#include <QVector>

#include <span>

// Positions of the points to draw: of the points with x0 <= x <= x1 and a finite y, split into
// `columns` equal slices of [x0, x1], the lowest and the highest of each slice (one when they
// are the same point), in the order of the input. xs must be ascending.
QVector<int> thinForDrawing(std::span<const double> xs, std::span<const double> ys, double x0, double x1, int columns);
