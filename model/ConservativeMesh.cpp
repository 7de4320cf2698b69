/*
 * Cuts a length into cells whose faces fall exactly on given anchor positions. GradedAxis and
 * UniformAxis both clean the anchors with Normalised, choose cell widths for the segment between
 * each pair of neighbours, and let FacesFromWidths turn the widths into positions. The graded one
 * grows cells away from refined anchors; the uniform one shares out a fixed number of cells and
 * ignores the refined flags. FaceAt then finds the face of a position.
 */
#include "model/ConservativeMesh.h"

#include <algorithm>
#include <cmath>

namespace {

// The anchors inside (0, length), sorted, one per position, with 0 and length added.
std::vector<CMeshAnchor> Normalised(double length, std::vector<CMeshAnchor> anchors) {
    anchors.push_back({0.0, false});
    anchors.push_back({length, false});
    std::sort(anchors.begin(), anchors.end(),
              [](const CMeshAnchor& a, const CMeshAnchor& b) { return a.position < b.position; });
    const double close = 1e-9 * length;
    std::vector<CMeshAnchor> merged;
    for (CMeshAnchor a : anchors) {
        // An anchor beyond an end moves onto that end and merges there, passing on its refined
        // flag. Clamping after the sort is fine, as it cannot change the order.
        a.position = std::clamp(a.position, 0.0, length);
        if (!merged.empty() && a.position - merged.back().position <= close)
            merged.back().refined = merged.back().refined || a.refined;
        else
            merged.push_back(a);
    }
    merged.front().position = 0.0;
    // An anchor just short of the end may have absorbed it and kept its own position, so the exact
    // length is put back.
    merged.back().position = length;
    return merged;
}

// The widths of one segment, taken from whichever end has the smaller next cell, so that both
// ends grow alike and meet in the middle.
bool SegmentWidths(double length, bool refinedLeft, bool refinedRight, double minCell, double maxCell, double growth,
                   size_t budget, std::vector<double>& widths) {
    std::vector<double> left, right;
    double nextLeft = refinedLeft ? minCell : maxCell;
    double nextRight = refinedRight ? minCell : maxCell;
    double sum = 0.0;
    for (;;) {
        if (left.size() + right.size() > budget)
            return false;
        // With length 10, only the left refined, cells from 1 to 4 and growth 2, the left gives 1,
        // 2 and 4 (sum 7). The next 4 would reach 11: 1 too long against 3 too short, so it is
        // added and all widths shrink by 10/11.
        const bool fromLeft = nextLeft <= nextRight;
        const double w = fromLeft ? nextLeft : nextRight;
        if (sum + w >= length) {
            // Either one more cell and shrink, or none and stretch: whichever changes less.
            if (sum == 0.0 || (sum + w) - length < length - sum)
                (fromLeft ? left : right).push_back(w), sum += w;
            break;
        }
        (fromLeft ? left : right).push_back(w);
        sum += w;
        double& next = fromLeft ? nextLeft : nextRight;
        next = std::min(next * growth, maxCell);
    }
    const double scale = length / sum;
    for (const double w : left)
        widths.push_back(w * scale);
    // The right-hand widths were collected from the end inwards, so they are read backwards to run
    // left to right.
    for (auto w = right.rbegin(); w != right.rend(); ++w)
        widths.push_back(*w * scale);
    return true;
}

void FacesFromWidths(const std::vector<CMeshAnchor>& anchors, const std::vector<std::vector<double>>& segments,
                     CMeshAxis& axis) {
    axis.faces.clear();
    axis.faces.push_back(0.0);
    for (size_t s = 0; s < segments.size(); ++s) {
        double at = anchors[s].position;
        // The last width of a segment is not added up: the next anchor's own position closes it,
        // and rounding stays within one segment.
        for (size_t n = 0; n + 1 < segments[s].size(); ++n) {
            at += segments[s][n];
            axis.faces.push_back(at);
        }
        axis.faces.push_back(anchors[s + 1].position); // the anchor itself, exactly
    }
}

} // namespace

long CMeshAxis::FaceAt(double position) const {
    if (faces.empty())
        return -1;
    // The same relative tolerance as the merging of anchors, so that an anchor inside the axis
    // that was merged into a neighbour still finds the shared face.
    const double close = 1e-9 * faces.back();
    const auto at = std::lower_bound(faces.begin(), faces.end(), position - close);
    if (at == faces.end() || std::fabs(*at - position) > close)
        return -1;
    return long(at - faces.begin());
}

bool GradedAxis(double length, std::vector<CMeshAnchor> anchors, double minCell, double maxCell, double growth,
                size_t maxCells, CMeshAxis& axis) {
    // Written as negations so that NaN is refused too. A growth below 1 would shrink the cells
    // away from the anchors.
    if (!(length > 0.0) || !(minCell > 0.0) || !(maxCell >= minCell) || !(growth >= 1.0))
        return false;
    anchors = Normalised(length, std::move(anchors));
    std::vector<std::vector<double>> segments(anchors.size() - 1);
    size_t cells = 0;
    for (size_t s = 0; s + 1 < anchors.size(); ++s) {
        const double span = anchors[s + 1].position - anchors[s].position;
        if (!SegmentWidths(span, anchors[s].refined, anchors[s + 1].refined, minCell, maxCell, growth,
                           maxCells - cells, segments[s]))
            return false;
        cells += segments[s].size();
    }
    if (cells > maxCells)
        return false;
    FacesFromWidths(anchors, segments, axis);
    return true;
}

bool UniformAxis(double length, std::vector<CMeshAnchor> anchors, int cells, CMeshAxis& axis) {
    if (!(length > 0.0))
        return false;
    anchors = Normalised(length, std::move(anchors));
    const size_t count = anchors.size() - 1;
    // Each segment needs a cell of its own, otherwise an anchor would have no face.
    if (cells < int(count))
        return false;
    // Largest remainder, then at least one cell in each segment, taken from the largest.
    std::vector<int> share(count);
    std::vector<std::pair<double, size_t>> remainders;
    int given = 0;
    // Length 10, an anchor at 3.3 and 10 cells: the exact shares 3.3 and 6.7 round down to 3 and
    // 6. The cell left over goes to the larger remainder, 0.7, giving 3 and 7, of widths 1.1 and
    // about 0.96.
    for (size_t s = 0; s < count; ++s) {
        const double exact = cells * (anchors[s + 1].position - anchors[s].position) / length;
        share[s] = int(std::floor(exact));
        given += share[s];
        remainders.emplace_back(exact - share[s], s);
    }
    std::sort(remainders.begin(), remainders.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (int n = 0; given < cells; ++n, ++given)
        ++share[remainders[size_t(n) % count].second];
    // An anchor at 0.2 on a length of 10 with 4 cells gets shares 0 and 4, which become 1 and 3.
    // The total is kept, and since there are at least as many cells as segments, an empty one
    // implies another with two or more to take from.
    for (size_t s = 0; s < count; ++s)
        while (share[s] < 1) {
            ++share[s];
            --*std::max_element(share.begin(), share.end());
        }
    std::vector<std::vector<double>> segments(count);
    for (size_t s = 0; s < count; ++s)
        segments[s].assign(size_t(share[s]), (anchors[s + 1].position - anchors[s].position) / share[s]);
    FacesFromWidths(anchors, segments, axis);
    return true;
}
