// The snap run and its lookups on the frame tree.
#include "bundles/Physics3D/Snap/SnapSteps.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <string>
#include <vector>
#include <cstdint>

#include "bundles/Math/MathValues.h"
#include "bundles/Math/PlainObjects.h"
#include "bundles/Physics3D/Bodies/Body.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Charges/RedirectedMateConnector.h"
#include "bundles/Physics3D/Interactions/Mate.h"
#include "bundles/Physics3D/Snap/SnapGeometry.h"
#include "bundles/Physics3D/Snap/SnapLog.h"
#include "bundles/Physics3D/System.h"

namespace Quarn::Physics3D::Snap {

namespace {

// Shared by all solvers in the process and read by runCount; atomic, so that runs on several
// threads can count at once.
std::atomic<std::size_t> runs{0};

// Runs series until one ends settled: each series is a sweep, then a forcing that reports whether
// it locked a degree of freedom or fixed a frame. Every series that does not end the run forces
// one of the `frames` frames or one of their degrees of freedom, so the bound is never reached
// while that holds; it only keeps a run finite if it ever did not. False when stopped by it.
template <class Sweep, class Force>
bool runSeries(std::size_t frames, Sweep sweep, Force force) {
    // With 3 frames the limit is 17: series 0 to 16 may run, and at 17 the run stops before
    // another sweep. The + 2 allows two series even without frames.
    const std::size_t maxSeries = 5 * frames + 2;
    for (std::size_t series = 0;; ++series) {
        if (series == maxSeries) {
            QUARN_SNAP_TRACE("SNAP stopped: no progress after {} rounds", maxSeries);
            return false;
        }
        // The sweep comes first because the forcing picks from the candidates it leaves on the
        // mates.
        sweep();
        if (!force()) {
            return true;
        }
    }
}

// Sweeps until one adds no constraint and makes no progress. A sweep takes the depths from
// `maxDepth` up to the root, starts each (`startDepth(depth)`) and repeats its passes
// (`pass(depth)`, which returns its progress) until a pass adds no constraint and makes none.
template <class Constraints, class StartDepth, class Pass>
void sweepUntilSettled(const Constraints& constraints, std::int32_t maxDepth, StartDepth startDepth, Pass pass) {
    // Constraints are added but not removed while sweeping, so comparing sizes is enough to tell
    // whether one was added.
    std::size_t sweepConstraints = constraints.size();
    for (;;) {
        std::size_t sweepProgress = 0;
        for (std::int32_t depth = maxDepth; depth >= 0; --depth) {
            startDepth(depth);
            std::size_t passConstraints = constraints.size();
            for (;;) {
                const std::size_t passProgress = pass(depth);
                // Summed over all depths: a lock won near the root sends the whole sweep round
                // again, which gives the deeper mates another try.
                sweepProgress += passProgress;
                if (constraints.size() == passConstraints && passProgress == 0) {
                    break;
                }
                passConstraints = constraints.size();
            }
        }
        if (sweepProgress == 0 && constraints.size() == sweepConstraints) {
            return;
        }
        sweepConstraints = constraints.size();
    }
}

}  // namespace

// Uses a fresh solver for each call, as its records and work lists are expected to start empty;
// they go when the function returns.
void snapSystem(System* system) {
    Snap solver;
    solver.snap(system);
}

Snap::Snap() = default;

// Degrees of freedom point back at their frames and mates, and mates at their candidates: the
// records only come apart once those links are cut.
Snap::~Snap() {
    for (auto& [object, frame] : m_frames) {
        frame->m_dofs.clear();
    }
    for (auto& [mate, record] : m_mates) {
        record->m_candidateDof.reset();
        record->m_candidateFrame.reset();
    }
}

// A null system is ignored and not counted. An error derived from std::exception ends here in the
// log, so the caller gets no sign of it; the run has been counted by then.
void Snap::snap(System* system) {
    if (!system) {
        return;
    }
    ++runs;
    try {
        run(system);
    } catch (const std::exception& error) {
        QUARN_SNAP_ERROR("SNAP aborted for {}: {}", system->getName(), error.what());
    }
}

// Prepares the records, then solves in one of two ways: runChanged retries only the mates that a
// change may concern, while m_retryEveryMate asks for full sweeps that retry all mates of the
// active depths.
void Snap::run(System* system) {
    const std::int32_t maxDepth = prepare(system);
    if (!m_retryEveryMate) {
        runChanged(maxDepth);
        return;
    }
    // The || fixes a frame only when there was no degree of freedom to lock. One forcing is made
    // per series, so that the next sweep can work out what follows from it.
    runSeries(m_frames.size(), [&] { sweep(maxDepth); }, [&] { return forceDof() || forceFrame(); });
}

// Builds the records the solver works on, in an order the steps depend on: collect, drop mates
// without frames, link the frames, drop mates outside the tree, find common ancestors, then fix
// the frames that may not move. Returns the greatest depth of a common ancestor, or 0 when no mate
// is left.
std::int32_t Snap::prepare(System* system) {
    QUARN_SNAP_TRACE("Snapping {} {} {} {}", system->getName(), m_mates.size(), m_frames.size(), m_constraints.size());
    m_system = system;
    std::vector<Interactions::RotationalRange*> rotationalRanges;
    std::vector<Interactions::LinearRange*> linearRanges;
    std::vector<Core::Object*> kinematicallyControlled;
    collectRanges(system, rotationalRanges, linearRanges);
    collectMatesAndFrames(m_system, kinematicallyControlled, rotationalRanges, linearRanges);

    // Moves the caller's iterator on to the next mate, so the loops must not advance it again. The
    // warning comes first because it still reads the record.
    auto exclude = [this](auto& at, const std::string& missing) {
        QUARN_SNAP_WARN("Excluding mate {} from SNAP, missing corresponding frame for {}", at->second->m_mate->getName(),
                        missing);
        at = m_mates.erase(at);
    };
    for (auto at = m_mates.begin(); at != m_mates.end();) {
        const std::string missing = missingFrame(*at->second->m_mate);
        if (missing.empty()) {
            ++at;
        } else {
            exclude(at, missing);
        }
    }
    // Has to run before the steps below: the test for outside frames climbs m_parent, and maxDepth
    // is taken from m_depth.
    linkFrames();
    m_rootFrame = m_frames.find(system);

    // A connector whose frame hangs outside the system's tree (its object is owned elsewhere)
    // cannot be placed relative to the rest.
    auto outside = [this](const std::shared_ptr<SnapFrame>& frame) {
        const SnapFrame* top = frame.get();
        while (top && top->m_parent) {
            top = top->m_parent.get();
        }
        return top != m_rootFrame.get();
    };
    std::int32_t maxDepth = 0;
    for (auto at = m_mates.begin(); at != m_mates.end();) {
        // This and the two connectors refer into the record that exclude erases, hence the
        // continue straight after it.
        auto& mate = at->second;
        const auto& [first, second] = mate->m_connectors;
        const auto frame1 = connectorFrame(first, false);
        const auto frame2 = connectorFrame(second, false);
        if (outside(frame1) || outside(frame2)) {
            exclude(at, (outside(frame1) ? first : second)->getName());
            continue;
        }
        mate->m_commonAncestor = findCommonAncestor(frame1, frame2);
        // Kept on the record so that connectorFrame(connector, mate) can answer without a map
        // lookup.
        mate->m_connectorFrames = {frame1, frame2};
        QUARN_SNAP_TRACE("Common ancestor of {} and {} is {}", frame1->name(), frame2->name(),
                         mate->m_commonAncestor->name());
        // The depth of the ancestor counts, not that of the connectors, because sweeps group the
        // mates by it: ancestors at depths 0 and 2 give 2.
        maxDepth = std::max(maxDepth, mate->m_commonAncestor->m_depth);
        ++at;
    }
    QUARN_SNAP_TRACE("Collection counts: {}, {}, {}", m_mates.size(), m_frames.size(), m_constraints.size());

    for (Core::Object* object : kinematicallyControlled) {
        auto frame = object ? m_frames.find(object) : nullptr;
        if (!frame) {
            QUARN_SNAP_TRACE("Skipping kinematically controlled {}: it has no frame", Geometry::nameOf(object));
            continue;
        }
        // Set before the next loop, which fixes the frames that carry this flag.
        frame->m_kinematicallyControlled = true;
    }
    // A frame without m_defaultTransform, or one under kinematic control, starts with a Fixed
    // constraint. That also keeps forceFrame from choosing it, since it passes over frames that
    // have a constraint.
    for (const auto& [object, frame] : m_frames) {
        if (!frame->m_defaultTransform || frame->m_kinematicallyControlled) {
            m_constraints.add(frame.get(), std::make_shared<SnapConstraint>(SnapConstraintKind::Fixed));
        }
    }
    return maxDepth;
}

// Gives the name of the first object that lacks a frame, or an empty string when the mate can be
// used. A connector without an owner is named itself. A redirected connector needs two frames,
// that of its owner and that of its redirected parent.
std::string Snap::missingFrame(const Interactions::Mate& mate) const {
    for (const auto& connector : mate.charges()) {
        const auto owner = connector->getOwner();
        if (!owner) {
            return connector->getName();
        }
        if (!m_frames.contains(owner.get())) {
            return owner->getName();
        }
        if (auto redirected = std::dynamic_pointer_cast<Charges::RedirectedMateConnector>(connector)) {
            const auto parent = redirected->redirected_parent();
            if (!parent) {
                return connector->getName();
            }
            if (!m_frames.contains(parent.get())) {
                return parent->getName();
            }
        }
    }
    return {};
}

void Snap::sweep(std::int32_t maxDepth) {
    // The mates of a depth join those of the deeper ones; each sweep gathers them afresh.
    std::vector<std::shared_ptr<SnapMate>> active;
    // Depths are visited from maxDepth down, so with mates at depths 0, 2 and 1 the list grows to
    // hold the one at 2, then 1, then 0. At maxDepth it is emptied, or a second sweep would list
    // the mates twice.
    const auto startDepth = [&](std::int32_t depth) {
        if (depth == maxDepth) {
            active.clear();
        }
        for (const auto& [address, mate] : m_mates) {
            if (mate->m_commonAncestor->m_depth == depth) {
                active.push_back(mate);
            }
        }
    };
    // Clears the candidates of all mates first, so that the forcing after the sweep sees only what
    // the last pass found. What tryMate returns is not needed here, as the next pass tries the
    // mate again anyway.
    const auto pass = [&](std::int32_t) {
        m_touchedFrames.clear();
        for (const auto& [address, mate] : m_mates) {
            mate->m_candidateFrame.reset();
            mate->m_candidateDof.reset();
        }
        std::size_t progress = 0;
        for (const auto& mate : active) {
            tryMate(mate, progress);
        }
        return progress;
    };
    sweepUntilSettled(m_constraints, maxDepth, startDepth, pass);
}

// Tries to satisfy one mate, or else notes a candidate for the forcing. True means that the
// outcome stands until a frame on the mate's paths changes; false asks for another try. Locked
// degrees of freedom are added to `progress`. Mates that are snapped already or have snapping
// turned off return at once.
bool Snap::tryMate(const std::shared_ptr<SnapMate>& mate, std::size_t& progress) {
    auto* model = mate->m_mate.get();
    if (!model->enable_snap() || mate->m_snapped) {
        return true;
    }
    // Redirected connectors have to be dealt with before the searches; while that fails the mate
    // stays open without a candidate.
    if (hasUnhandledRedirectedConnector(mate->m_connectors) && !handleRedirectedConnectors(model)) {
        return false;
    }
    const bool adaptive = hasAdaptiveConnector(mate->m_connectors);
    const auto& [first, second] = mate->m_connectors;
    QUARN_SNAP_TRACE("Find candidates for {}", model->getName());
    // Plain references, not a structured binding: the lambda below uses them, which clang before
    // 16 does not allow for bindings.
    auto& framesA = m_candidates.framesA;
    auto& framesB = m_candidates.framesB;
    auto& dofsA = m_candidates.dofsA;
    auto& dofsB = m_candidates.dofsB;
    // The four lists are members reused from mate to mate, so what the previous one left must go
    // before the searches fill them.
    framesA.clear();
    framesB.clear();
    dofsA.clear();
    dofsB.clear();
    search(first, mate, framesA);
    search(second, mate, framesB);
    searchDOFs(first, mate, dofsA);
    searchDOFs(second, mate, dofsB);
    QUARN_SNAP_TRACE("Candidates for {}: {} {}", model->getName(), framesA.size(), framesB.size());
    QUARN_SNAP_TRACE("Dofs for {}: {} {}", model->getName(), dofsA.size(), dofsB.size());

    // Holds when neither side has a frame to move, or when both sides have the same single frame,
    // which does not count as a choice of what to move.
    const bool noFrameToMove = (framesA.empty() && framesB.empty()) ||
                               (framesA.size() == 1 && framesB.size() == 1 && framesA[0] == framesB[0]);
    // Keeps one candidate at most, the first entry of the first list that has any. Degrees of
    // freedom come before frames, and the first connector before the second.
    auto keepCandidate = [&] {
        if (!dofsA.empty()) {
            mate->m_candidateDof = dofsA[0];
        } else if (!dofsB.empty()) {
            mate->m_candidateDof = dofsB[0];
        } else if (!framesA.empty()) {
            mate->m_candidateFrame = framesA[0];
        } else if (!framesB.empty()) {
            mate->m_candidateFrame = framesB[0];
        }
    };
    // Adaptive mates leave here in any case and do not reach the placing or solving below. While a
    // frame could still move they only keep a candidate; once none can, handleAdaptiveConnector
    // decides whether the mate is snapped.
    if (adaptive) {
        if (!noFrameToMove) {
            keepCandidate();
        } else if (handleAdaptiveConnector(model)) {
            mate->m_snapped = true;
        }
        return mate->m_snapped;
    }
    // Both flags are set only if constrain succeeds. isFullySnapped reads m_placed to tell a
    // placed frame from one still waiting.
    auto place = [&](const std::shared_ptr<SnapFrame>& frame, const std::shared_ptr<Charges::MateConnector>& moved,
                     const std::shared_ptr<Charges::MateConnector>& other) {
        if (constrain(frame, mate, moved, other)) {
            mate->m_snapped = true;
            frame->m_placed = true;
        }
    };
    // One movable frame on the first side and no other freedom anywhere leaves a single way to
    // satisfy the mate, so it is taken without forcing.
    if (framesA.size() == 1 && framesB.empty() && dofsA.empty() && dofsB.empty()) {
        place(framesA[0], first, second);
        return mate->m_snapped;
    }
    // The mirror case: the second connector is now the one that moves, so the two are passed in
    // swapped order.
    if (framesA.empty() && dofsA.empty() && framesB.size() == 1 && dofsB.empty()) {
        place(framesB[0], second, first);
        return mate->m_snapped;
    }
    // With no frame to move, only turns and slides can help. What they lock counts as progress,
    // which keeps the sweep going even when no constraint is added. If nothing is locked, no
    // candidate is kept either, so the forcing passes over this mate.
    if (noFrameToMove) {
        const std::size_t locked = solveByDofs(mate, dofsA, dofsB);
        if (locked > 0) {
            mate->m_snapped = true;
            progress += locked;
        }
        return mate->m_snapped;
    }
    // Several ways remain open. The mate waits with its candidate until another mate or a forcing
    // narrows the choice.
    keepCandidate();
    return true;
}

// Satisfies a mate by the degrees of freedom of its two sides and returns how many it locked: 2
// for a turn on each side or for a turn and a slide on one side, 1 for a single turn, 0 for any
// other mix or when the geometry finds no solution.
std::size_t Snap::solveByDofs(const std::shared_ptr<SnapMate>& mate, const std::vector<std::shared_ptr<SnapDOF>>& first,
                              const std::vector<std::shared_ptr<SnapDOF>>& second) {
    const auto name = [&] { return mate->m_mate->getName(); };
    const auto rotational = [](const std::shared_ptr<SnapDOF>& dof) { return dof->m_type == SnapDOFType::Rotational; };
    if (first.size() == 1 && second.size() == 1 && rotational(first[0]) && rotational(second[0])) {
        if (!rotateFrames(first[0], second[0], mate)) {
            return 0;
        }
        QUARN_SNAP_TRACE("Satisfying {} by rotating {} and {}", name(), first[0]->m_connector->getName(),
                         second[0]->m_connector->getName());
        // Locked only after the rotation has succeeded. The frames are noted as touched so that
        // markChanged can queue the mates whose paths cross them.
        first[0]->m_locked = true;
        second[0]->m_locked = true;
        m_touchedFrames.push_back(first[0]->m_frame.get());
        m_touchedFrames.push_back(second[0]->m_frame.get());
        return 2;
    }
    if (first.size() == 1 && second.size() == 1 && rotational(first[0])) {
        return 0;  // a turn on one side and a slide on the other is not solved
    }
    if ((first.size() == 2 && second.empty()) || (first.empty() && second.size() == 2)) {
        const bool movesFirst = !first.empty();
        const auto& pair = movesFirst ? first : second;
        // Sorts the pair whatever its order: for a slide then a turn, turn is pair[1] and slide is
        // pair[0]. Two turns make both names pair[0] and two slides leave turn a slide; the check
        // below refuses both.
        const auto& turn = rotational(pair[0]) ? pair[0] : pair[1];
        const auto& slide = !rotational(pair[1]) ? pair[1] : pair[0];
        if (!rotational(turn) || rotational(slide) || !rotateTranslateFrames(turn, slide, mate, movesFirst)) {
            return 0;
        }
        QUARN_SNAP_TRACE("Satisfying {} by rotating {} and translating {}", name(), turn->m_connector->getName(),
                         slide->m_connector->getName());
        pair[0]->m_locked = true;
        pair[1]->m_locked = true;
        m_touchedFrames.push_back(pair[0]->m_frame.get());
        m_touchedFrames.push_back(pair[1]->m_frame.get());
        return 2;
    }
    // One degree of freedom in all: a lone turn can be solved, a lone slide gives 0.
    if (first.size() + second.size() == 1) {
        const auto& dof = first.empty() ? second[0] : first[0];
        if (!rotational(dof) || !rotateOneFrame(dof, mate)) {
            return 0;
        }
        QUARN_SNAP_TRACE("Satisfying {} by rotating {} ", name(), dof->m_connector->getName());
        dof->m_locked = true;
        m_touchedFrames.push_back(dof->m_frame.get());
        return 1;
    }
    return 0;
}

// Solves with a work list: a mate is tried again only when a frame on its paths has changed. The
// lists in m_work are filled here without being emptied first, so this must run only once per
// solver. Places number the mates in the order they are tried, table indices in the order of
// m_mates.
void Snap::runChanged(std::int32_t maxDepth) {
    auto& work = m_work;
    // The active set of a sweep at depth d is every mate whose common ancestor lies at d or
    // deeper, the deeper ones first: ordered that way once, each depth's set is a prefix.
    std::vector<std::pair<std::int32_t, std::shared_ptr<SnapMate>>> byDepth;
    byDepth.reserve(m_mates.size());
    for (const auto& [address, mate] : m_mates) {
        byDepth.emplace_back(mate->m_commonAncestor->m_depth, mate);
    }
    std::vector<std::size_t> table(byDepth.size());
    for (std::size_t index = 0; index < table.size(); ++index) {
        table[index] = index;
    }
    // Stable, so mates of equal depth keep the order of m_mates and are tried in the same order as
    // in sweep.
    std::stable_sort(table.begin(), table.end(),
                     [&](std::size_t a, std::size_t b) { return byDepth[a].first > byDepth[b].first; });
    // For mates at depths 0, 2 and 1 the sorted table is 1, 2, 0. activeAt becomes 3, 2, 1 for
    // depths 0, 1, 2, and placeOfTableIndex becomes 2, 0, 1.
    work.activeAt.assign(static_cast<std::size_t>(maxDepth) + 1, 0);
    work.placeOfTableIndex.assign(table.size(), 0);
    for (std::size_t place = 0; place < table.size(); ++place) {
        const auto& [depth, mate] = byDepth[table[place]];
        work.order.push_back(mate);
        work.tableIndex.push_back(table[place]);
        work.placeOfTableIndex[table[place]] = place;
        for (std::int32_t upTo = 0; upTo <= depth && upTo <= maxDepth; ++upTo) {
            work.activeAt[static_cast<std::size_t>(upTo)] = place + 1;
        }
        const auto& [first, second] = mate->m_connectors;
        const bool redirected = std::dynamic_pointer_cast<Charges::RedirectedMateConnector>(first) ||
                                std::dynamic_pointer_cast<Charges::RedirectedMateConnector>(second);
        // Mates with a redirected or an adaptive connector stay pending after each try, whatever
        // tryMate returns, so they are tried in every pass that covers their depth.
        work.cacheable.push_back(!redirected && !hasAdaptiveConnector(mate->m_connectors));
        // The frames search and searchDOFs walk for either connector.
        const SnapFrame* ancestor = mate->m_commonAncestor.get();
        for (const auto& connector : {first, second}) {
            // Climbs from the connector's frame and stops below the common ancestor; a frame
            // without a parent is left out as well. A later change to one of these frames makes
            // the mate pending again.
            for (auto frame = connectorFrame(connector, false); frame && frame->m_parent && frame.get() != ancestor;
                 frame = frame->m_parent) {
                work.crossing[frame.get()].push_back(place);
            }
        }
        // All mates start out pending, as none has been tried yet.
        work.pending.insert(place);
    }
    // The constraints set by prepare count as seen: marking them would add nothing while all mates
    // are pending.
    work.constraintsSeen = m_constraints.size();
    m_touchedFrames.clear();

    if (!runSeries(m_frames.size(), [&] { sweepChanged(maxDepth); },
                   [&] { return forceDofChanged() || forceFrameChanged(); })) {
        return;
    }
    // The last forcing leaves no stuck mate a candidate.
    for (const auto& [address, mate] : m_mates) {
        // The same mates that forceDof and forceFrame would clear, so both ways of running leave
        // the candidates in the same state.
        if (mate->m_mate->enable_snap() && !mate->m_snapped) {
            mate->m_candidateDof.reset();
            mate->m_candidateFrame.reset();
        }
    }
}

// Queues the unsnapped mates whose paths cross a frame that was constrained or touched since the
// last call. It has to follow each step that changes a frame, or mates waiting on that frame would
// not be retried.
void Snap::markChanged() {
    auto& work = m_work;
    auto mark = [&](const SnapFrame* frame) {
        const auto at = work.crossing.find(frame);
        if (at == work.crossing.end()) {
            return;
        }
        for (std::size_t place : at->second) {
            if (!work.order[place]->m_snapped) {
                work.pending.insert(place);
            }
        }
    };
    // Constraints stay in the order they were added, so the new ones are the tail: with 4 seen and
    // 6 present, entries 4 and 5 are marked.
    for (auto at = std::next(m_constraints.begin(), static_cast<std::ptrdiff_t>(work.constraintsSeen));
         at != m_constraints.end(); ++at) {
        mark(at->first);
    }
    work.constraintsSeen = m_constraints.size();
    for (const SnapFrame* frame : m_touchedFrames) {
        mark(frame);
    }
    m_touchedFrames.clear();
}

// One full sweep over the pending mates, repeated until it settles. It also keeps withDof and
// withFrame up to date, the lists from which the forcing picks.
void Snap::sweepChanged(std::int32_t maxDepth) {
    auto& work = m_work;
    // A pass tries the pending mates of the depth's active prefix in order; trying one may make
    // others pending again.
    const auto pass = [&](std::int32_t depth) {
        const std::size_t active = work.activeAt[static_cast<std::size_t>(depth)];
        std::size_t progress = 0;
        // Suppose 0, 2 and 3 are pending and 3 places are active: 0 and 2 are tried, while 3 waits
        // for a shallower depth.
        for (auto at = work.pending.begin(); at != work.pending.end() && *at < active;) {
            const std::size_t place = *at;
            const auto& mate = work.order[place];
            // Only this mate's candidates are dropped; those of mates not retried still hold from
            // their last try.
            mate->m_candidateFrame.reset();
            mate->m_candidateDof.reset();
            // tryMate has to stand on the left of the &&, or mates that are not cacheable would
            // not be tried at all.
            const bool stands = tryMate(mate, progress) && work.cacheable[place];
            const std::size_t table = work.tableIndex[place];
            // Taken out of both sets and put back by the new outcome, so a mate is in one of them
            // at most. The sets use table indices, which makes the forcing go through the mates in
            // the order of m_mates.
            work.withDof.erase(table);
            work.withFrame.erase(table);
            if (!mate->m_snapped && mate->m_mate->enable_snap()) {
                if (mate->m_candidateDof) {
                    work.withDof.insert(table);
                } else if (mate->m_candidateFrame) {
                    work.withFrame.insert(table);
                }
            }
            if (stands) {
                // Removed before markChanged, so that a change on the mate's own path can queue it
                // again.
                work.pending.erase(place);
            }
            markChanged();
            // The set may have changed, so the position is looked up afresh. A mate queued at an
            // earlier place waits for the next pass: after place 2, a newly marked 1 is not
            // visited in this one.
            at = work.pending.upper_bound(place);
        }
        return progress;
    };
    // Nothing to do at the start of a depth, as activeAt already tells which mates take part.
    sweepUntilSettled(m_constraints, maxDepth, [](std::int32_t) {}, pass);
}

// Locks the first usable candidate and returns. Unlike forceDof it leaves the other candidates in
// place, because their mates may not be tried again before the next forcing.
bool Snap::forceDofChanged() {
    auto& work = m_work;
    for (std::size_t table : work.withDof) {
        const auto& mate = work.order[work.placeOfTableIndex[table]];
        const auto& dof = mate->m_candidateDof;
        // A candidate can be out of date: its degree of freedom may have been locked through
        // another mate since this one was tried.
        if (!mate->m_mate->enable_snap() || mate->m_snapped || !dof || dof->m_locked) {
            continue;
        }
        QUARN_SNAP_TRACE("Forcing DOF of {}", dof->m_frame->name());
        dof->m_locked = true;
        m_touchedFrames.push_back(dof->m_frame.get());
        markChanged();
        return true;
    }
    return false;
}

// Fixes the first candidate frame that is neither the root nor constrained already. The frame need
// not be noted as touched: markChanged finds it through the new constraint.
bool Snap::forceFrameChanged() {
    auto& work = m_work;
    for (std::size_t table : work.withFrame) {
        const auto& mate = work.order[work.placeOfTableIndex[table]];
        const auto& frame = mate->m_candidateFrame;
        if (!mate->m_mate->enable_snap() || mate->m_snapped || !frame || frame == m_rootFrame ||
            m_constraints.count(frame.get()) != 0) {
            continue;
        }
        QUARN_SNAP_TRACE("Forcing {}", frame->name());
        m_constraints.add(frame.get(), std::make_shared<SnapConstraint>(SnapConstraintKind::Fixed));
        frame->m_placed = true;
        markChanged();
        return true;
    }
    return false;
}

// Locks one degree of freedom at most, but clears the candidates of all open mates, since the next
// pass finds them afresh. False lets run go on to forceFrame.
bool Snap::forceDof() {
    bool forced = false;
    for (const auto& [address, mate] : m_mates) {
        if (!mate->m_mate->enable_snap() || mate->m_snapped || !mate->m_candidateDof) {
            continue;
        }
        if (!forced && !mate->m_candidateDof->m_locked) {
            QUARN_SNAP_TRACE("Forcing DOF of {}", mate->m_candidateDof->m_frame->name());
            mate->m_candidateDof->m_locked = true;
            forced = true;
        }
        mate->m_candidateDof.reset();
    }
    return forced;
}

// Works like forceDof, but on frames: one at most gets a Fixed constraint and counts as placed.
// When this returns false too, the run is over.
bool Snap::forceFrame() {
    bool forced = false;
    for (const auto& [address, mate] : m_mates) {
        if (!mate->m_mate->enable_snap() || mate->m_snapped || !mate->m_candidateFrame) {
            continue;
        }
        const auto& frame = mate->m_candidateFrame;
        if (!forced && frame != m_rootFrame && m_constraints.count(frame.get()) == 0) {
            QUARN_SNAP_TRACE("Forcing {}", frame->name());
            m_constraints.add(frame.get(), std::make_shared<SnapConstraint>(SnapConstraintKind::Fixed));
            frame->m_placed = true;
            forced = true;
        }
        // `frame` refers to this very pointer, so the reset has to come after its last use.
        mate->m_candidateFrame.reset();
    }
    return forced;
}

// Counts the runs begun with a system, including those that ended in an error.
std::size_t Snap::runCount() {
    return runs.load();
}

// Gives each frame its parent, the nearest owner that has a frame. Owners without one are skipped:
// if A belongs to B, B to C, and only A and C have frames, the parent of A is C.
void Snap::linkFrames() {
    for (auto& [object, frame] : m_frames) {
        frame->m_parent.reset();
        for (auto owner = object->getOwner(); owner; owner = owner->getOwner()) {
            if (auto parent = m_frames.find(owner.get())) {
                frame->m_parent = std::move(parent);
                break;
            }
        }
    }
    // Owner chains of an evaluated tree have no loops; the bound only keeps a broken one finite.
    for (auto& [object, frame] : m_frames) {
        std::int32_t depth = 0;
        for (auto at = frame->m_parent.get(); at && static_cast<std::size_t>(depth) < m_frames.size();
             at = at->m_parent.get()) {
            ++depth;
        }
        // The number of frames above this one: 0 without a parent, 1 for a direct child of such a
        // frame. It can be counted only now that all parents are set.
        frame->m_depth = depth;
    }
}

// Looks up the frame a connector moves with: that of the redirected parent for a redirected
// connector, unless redirection is to be ignored, else that of the owner. A missing frame is
// logged and comes back as null, so callers have to be ready for that.
std::shared_ptr<SnapFrame> Snap::connectorFrame(const std::shared_ptr<Charges::MateConnector>& connector,
                                                bool ignoreRedirection) const {
    std::shared_ptr<SnapFrame> frame;
    if (connector) {
        const auto* redirected =
            ignoreRedirection ? nullptr : dynamic_cast<const Charges::RedirectedMateConnector*>(connector.get());
        if (redirected) {
            frame = m_frames.find(redirected->redirected_parent().get());
        } else {
            frame = m_frames.find(connector->getOwner().get());
        }
    }
    if (!frame) {
        QUARN_SNAP_ERROR("Every mate connector must have a corresponding frame, otw implementation error.");
    }
    return frame;
}

// Answers from the frames that prepare stored on the mate. Before they are set, or for a connector
// that is not one of the mate's two, it falls back to the lookup above.
std::shared_ptr<SnapFrame> Snap::connectorFrame(const std::shared_ptr<Charges::MateConnector>& connector,
                                                const SnapMate* mate) const {
    if (mate && connector) {
        const auto& [first, second] = mate->m_connectorFrames;
        if (first && connector == mate->m_connectors.first) {
            return first;
        }
        if (second && connector == mate->m_connectors.second) {
            return second;
        }
    }
    return connectorFrame(connector, false);
}

// Climbs from the first connector's frame to the child of the common ancestor on that side. On a
// path c, b, a with a as the ancestor, it returns b. Swapping the arguments gives the child on the
// other side.
std::shared_ptr<SnapFrame> Snap::findCommonAncestorChildFrame(const std::shared_ptr<Charges::MateConnector>& first,
                                                              const std::shared_ptr<Charges::MateConnector>& second) const {
    auto frame = connectorFrame(first, false);
    const auto ancestor = findCommonAncestor(frame, connectorFrame(second, false));
    if (!frame) {
        return nullptr;
    }
    while (frame->m_parent && frame->m_parent != ancestor) {
        frame = frame->m_parent;
    }
    return frame;
}

// Checks the frames from `frame` up to the ancestor, which is itself left out. One that still has
// its default transform and was not placed, or that has an unlocked degree of freedom, makes the
// answer false. An empty path counts as snapped.
bool Snap::isFullySnapped(const std::shared_ptr<SnapFrame>& frame, const std::shared_ptr<SnapFrame>& ancestor) const {
    for (const SnapFrame* at = frame.get(); at && at != ancestor.get(); at = at->m_parent.get()) {
        if (at->m_defaultTransform && !at->m_placed) {
            return false;
        }
        for (const auto& dof : at->m_dofs) {
            if (!dof->m_locked) {
                return false;
            }
        }
    }
    return true;
}

// Builds the connector's transform from its main axis as z and its normal as x. Both are required
// and go through need, while a missing position falls back to a default Vec3.
Math::Plain::Affine Snap::computeConnectorLocalTransform(const std::shared_ptr<Charges::MateConnector>& connector) {
    const char* native = "Math.AffineTransform.fromAxes";
    const auto mainAxis = Math::Plain::valueOf(Math::need(connector->main_axis(), native, "argument zAxis"));
    const auto normal = Math::Plain::valueOf(Math::need(connector->normal(), native, "argument xAxis"));
    const auto position = Geometry::valueIfAny(connector->position());
    return Math::Plain::fromAxes(mainAxis, normal, position.value_or(Math::Plain::Vec3{}));
}

// Writes a new position and new axes to the connector. With a transform, the position is the
// transform's own and the axes are turned by it; without one, the position is a default Vec3 and
// the axes are only normalised.
void Snap::updateConnectorTransform(std::shared_ptr<Charges::MateConnector> connector,
                                    const std::optional<Math::Plain::Affine>& transform,
                                    std::shared_ptr<Math::Vec3> mainAxis, std::shared_ptr<Math::Vec3> normal) {
    const char* operation = "Snap.updateConnectorTransform";
    // All three arguments are checked before the first write, so a missing one leaves the
    // connector as it was.
    Math::need(connector, operation, "the connector");
    const auto m = Math::Plain::valueOf(Math::need(mainAxis, operation, "the main axis"));
    const auto n = Math::Plain::valueOf(Math::need(normal, operation, "the normal"));
    Math::Plain::Vec3 position;
    Math::Plain::Vec3 turnedMainAxis;
    Math::Plain::Vec3 turnedNormal;
    if (transform) {
        position = transform->position;
        turnedMainAxis = Math::Plain::normal(Math::Plain::transformVector(*transform, m));
        turnedNormal = Math::Plain::normal(Math::Plain::transformVector(*transform, n));
    } else {
        turnedMainAxis = Math::Plain::normal(m);
        turnedNormal = Math::Plain::normal(n);
    }
    // The axes were read into plain values above, so the vectors passed in may be the connector's
    // own.
    connector->set_position(Math::Plain::objectOf(position));
    connector->set_main_axis(Math::Plain::objectOf(turnedMainAxis));
    connector->set_normal(Math::Plain::objectOf(turnedNormal));
}

}  // namespace Quarn::Physics3D::Snap
