// Heavy bodies resting on light ones. Swept manifold by manifold, the contacts of a light body
// between a heavy one and the ground pass the load through it slowly: with masses M over m, each
// sweep leaves M/(M + m) of the error, so the heavy body sinks into the light one a little every
// step and passes through it within seconds, and friction creeps the same way. So the contacts
// of a light body (one at least heavyOnLight times lighter than a body it touches) are solved
// together with those of the bodies it touches: the joined sets of such bodies on no joint, up
// to any number of points, each a block of all its rows (normal and friction) solved exactly in
// each sweep, whatever the masses. A pile of bodies that weigh alike has no such groups, and its
// sweeps converge.
//
// The same holds where the light body is on joints and its contacts go through them (see
// prepareContactResponses in Solve.cpp): a board hinged to a post and resting on a support, a
// heavy cube on it between the two. Each manifold a block of its own, the load would pass between
// the cube's face and the support's slowly, and the pair gain energy. So the manifolds through
// the joints that share a moving body are grouped as well, the group's matrix taken through the
// joints' answers; apart from the groups of free bodies (a group mixing the two would have an
// unsymmetric matrix). One manifold alone keeps its own block.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ContactFriction.h"
#include "ListUtil.h"
#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

// A body this many times lighter than a body it touches has its contacts solved together with
// theirs.
constexpr double heavyOnLight = 4;

using GroupBlock = ContactGroups::Block;

// Groups of up to this many points solve their friction rows in the block with their normal rows;
// larger ones solve the block of their normal rows and sweep the friction rows point by point
// (see sweepGroup).
constexpr int wholePoints = 16;

// The tries a sweep of a whole group's block makes to find its rows' active sets before it solves
// the block of normal rows instead.
constexpr int wholeTries = 6;

// The friction rows' give, as a part of each row's own inverse mass. A face of four points has
// eight friction rows but its two bodies only three ways to slide and turn on it: without give,
// the sweep of the group's matrix leaves five of them out and puts a face's whole friction on the
// rows it keeps, one point carrying four times its share, beyond its bound where the face as a
// whole sticks well within it. With it the friction is shared among the points (the least
// impulses that meet the rows); the velocity it leaves (give times impulse) is what the friction
// anchor takes back. The give is a compliance on a row's whole impulse, as a normal row's sigma:
// taken on each sweep's change alone, each sweep would find the velocity the last one's give left
// and answer it with impulses the face's points pass among themselves, growing without end.
constexpr double frictionGive = 1e-6;

// The velocity change of direction r between bodies ra and rb per unit impulse of direction c
// between bodies ca and cb (the bodies' masses alone). Only a body the two rows share and that
// moves adds to it: six multiply-adds each, added to work.
double coupling(const World& w, const Direction& r, int ra, int rb, const Direction& c, int ca, int cb,
                std::uint64_t& work)
{
    double value = 0;
    if (w.kinds[std::size_t(ra)].dynamic() && (ra == ca || ra == cb)) {
        value += ra == ca ? r.d.dot(c.moveA) + r.angA.dot(c.turnA) : -(r.d.dot(c.moveB) + r.angA.dot(c.turnB));
        work += 6;
    }
    if (w.kinds[std::size_t(rb)].dynamic() && (rb == ca || rb == cb)) {
        value += rb == ca ? -(r.d.dot(c.moveA) + r.angB.dot(c.turnA)) : r.d.dot(c.moveB) + r.angB.dot(c.turnB);
        work += 6;
    }
    return value;
}

// Goodnight's sweep operator on row k of a group's matrix: afterwards the part of the swept rows
// is minus the inverse of the matrix's part there, and their part against the other rows that
// inverse times the matrix's part. Swept again (back), a swept row is taken out of the inverse:
// the same update, the pivot's row and column with the other sign.
//
// The matrix stays symmetric: the update works on its upper triangle alone (half the operations),
// and sweepFree copies it onto the lower one when it is done.
void sweepRow(GroupBlock& block, int m, int k, bool back = false)
{
    auto& a = block.a;
    double* pivot = block.pivot.data();  // row k, from the upper triangle
    for (int j = 0; j < k; ++j)
        pivot[j] = a[j][k];
    for (int j = k; j < m; ++j)
        pivot[j] = a[k][j];
    const double d = pivot[k];
    for (int i = 0; i < m; ++i) {
        const double f = pivot[i] / d;
        if (i == k || f == 0)
            continue;
        double* row = a[i];
        for (int j = i; j < m; ++j)  // column k is set below
            row[j] -= f * pivot[j];
    }
    const double scale = back ? -1 / d : 1 / d;
    for (int i = 0; i < k; ++i)
        a[i][k] = pivot[i] * scale;
    for (int i = k + 1; i < m; ++i)
        a[k][i] = pivot[i] * scale;
    a[k][k] = -1 / d;
    block.swept[std::size_t(k)] = !back;
}

// The upper triangle of the swept matrix copied onto its lower one.
void mirror(GroupBlock& block, int m)
{
    for (int i = 1; i < m; ++i) {
        double* row = block.a[i];
        for (int j = 0; j < i; ++j)
            row[j] = block.a[j][i];
    }
}

// The matrix swept on its rows that are not fixed, the largest remaining pivot (as a part of the
// row's own diagonal) first. A row whose pivot falls to rounding depends on those swept: a face
// of four points has eight friction rows, but its two bodies only three ways to slide and turn
// on it, and the velocities of the other five follow from those of three. Swept, it would divide
// by rounding; left out, its impulse stays as it is.
//
// A sweep's rows held fixed change a few at a time (a normal row reaching its bound, a point's
// friction its bound), so the swept matrix is brought from the rows it was swept on to the new
// ones: the rows now fixed swept back out, then the free rows not yet swept swept in, each change
// m² operations where sweeping the whole matrix again costs m³ (a settling pile's groups change
// their fixed rows many times a sweep). The rounding of the changes adds up, so the whole matrix
// is swept afresh once the changes since it was would have cost as much.
// Returns the work it did (see countWork): m²/2 multiply-adds a row swept, as many to copy the
// matrix afresh and to mirror it.
std::uint64_t sweepFree(GroupBlock& block, int m, const char* fixed)
{
    const std::uint64_t half = std::uint64_t(m) * std::uint64_t(m) / 2;
    std::uint64_t work = half;  // the mirror
    int changes = 0;
    for (int k = 0; k < m; ++k)
        changes += block.swept[std::size_t(k)] && fixed[k];
    const bool fresh = block.changes + changes >= m / 2;
    if (fresh) {
        work += half;
        block.changes = 0;
        block.a.values = block.matrix.values;
        block.a.size = m;
        std::fill(block.swept.begin(), block.swept.begin() + m, 0);
    } else {
        for (int k = 0; k < m; ++k)
            if (block.swept[std::size_t(k)] && fixed[k]) {
                sweepRow(block, m, k, true);
                ++block.changes;
                work += half;
            }
    }
    for (int i = 0; i < m; ++i)
        block.fixed[std::size_t(i)] = fixed[i];
    for (;;) {
        int best = -1;
        double largest = 1e-9;
        for (int k = 0; k < m; ++k)
            if (!fixed[k] && !block.swept[std::size_t(k)] && block.a[k][k] > largest * block.matrix[k][k]) {
                largest = block.a[k][k] / block.matrix[k][k];
                best = k;
            }
        if (best < 0)
            break;
        sweepRow(block, m, best);
        block.changes += !fresh;
        work += half;
    }
    mirror(block, m);
    return work;
}

// A closed group (no other row moves its bodies) whose whole block's solve changed no impulse by
// more than this part of its largest is left alone for the rest of the step: its next solves,
// from the same velocities, would change no more, and a resting group settles in a few solves.
constexpr double quietChange = 1e-9;

// Block::fixed of a matrix not yet swept: no row is held so, and its first solve sweeps it afresh.
constexpr char unswept = 2;

// The points of a contact group, its faces' rows in order; returns their number.
int groupRows(World& w, const ContactGroups::Group& g, std::vector<ContactRow*>& rows)
{
    rows.clear();
    for (int f = g.firstFace; f < g.firstFace + g.faces; ++f) {
        const auto [first, count] = w.contactGroups.faces[std::size_t(f)];
        for (int k = 0; k < count; ++k)
            rows.push_back(&w.rows[std::size_t(first + k)]);
    }
    return int(rows.size());
}

// A manifold that may join a group: two distinct bodies on no joint, rows that move them.
bool eligible(const World& w, std::size_t first, std::size_t end)
{
    const ContactRow& r = w.rows[first];
    return r.a != r.b && !w.kinds[r.a].jointed && !w.kinds[r.b].jointed &&
           std::all_of(w.rows.begin() + std::ptrdiff_t(first), w.rows.begin() + std::ptrdiff_t(end),
                       [](const ContactRow& row) { return row.n.k > 0; });
}

bool touchesLight(const World& w, std::size_t first, std::size_t end)
{
    const std::vector<char>& light = w.grouping.light;
    return (light[w.rows[first].a] || light[w.rows[first].b]) && eligible(w, first, end);
}

// How a manifold joins a group: not, with free bodies around a light one, or through the joints.
enum class Joins { No, Free, ThroughJoints };

Joins joins(const World& w, std::size_t first, std::size_t end, bool throughJoints)
{
    if (touchesLight(w, first, end))
        return Joins::Free;
    if (throughJoints && w.rows[first].a != w.rows[first].b &&
        std::all_of(w.rows.begin() + std::ptrdiff_t(first), w.rows.begin() + std::ptrdiff_t(end),
                    [](const ContactRow& row) { return row.throughJoints(); }))
        return Joins::ThroughJoints;
    return Joins::No;
}

// The set of a body in the groups of its kind: those through the joints apart from the others.
int member(const World& w, int body, Joins kind)
{
    return kind == Joins::ThroughJoints ? body + int(w.solverBodies.size()) : body;
}

// The member by which a manifold's group is found: a moving body of it.
int memberOf(const World& w, const ContactRow& r, Joins kind)
{
    return member(w, w.kinds[r.a].dynamic() ? r.a : r.b, kind);
}

// Marks the bodies at least heavyOnLight times lighter than a moving body they touch; returns
// whether there is one.
bool markLightBodies(World& w)
{
    std::vector<char>& light = w.grouping.light;
    const auto& sb = w.solverBodies;
    light.assign(sb.size(), 0);
    bool anyLight = false;
    for (std::size_t i = 0, end; i < w.rows.size(); i = end) {
        end = manifoldEnd(w.rows, i);
        const int a = w.rows[i].a, b = w.rows[i].b;
        const double ma = sb[a].invMass, mb = sb[b].invMass;
        if (ma > 0 && mb > 0 && (ma >= heavyOnLight * mb || mb >= heavyOnLight * ma) && eligible(w, i, end)) {
            light[ma > mb ? a : b] = 1;
            anyLight = true;
        }
    }
    return anyLight;
}

// The groups: the manifolds that touch a light body, and where throughJoints those through the
// joints, join their moving bodies into sets, each set a group, numbered by where its first
// manifold stands, with its manifolds and points counted. grouping.parent holds the sets,
// grouping.groupOf each set's group by its root member.
void joinGroups(World& w, bool throughJoints)
{
    ContactGroups& cg = w.contactGroups;
    const auto& sb = w.solverBodies;
    kyn::detail::DisjointSets sets{w.grouping.parent};
    const std::size_t members = throughJoints ? 2 * sb.size() : sb.size();
    sets.reset(members);
    for (std::size_t i = 0, end; i < w.rows.size(); i = end) {
        end = manifoldEnd(w.rows, i);
        const int a = w.rows[i].a, b = w.rows[i].b;
        if (w.kinds[a].dynamic() && w.kinds[b].dynamic())
            if (const Joins kind = joins(w, i, end, throughJoints); kind != Joins::No)
                sets.join(member(w, a, kind), member(w, b, kind));
    }
    std::vector<ContactGroups::Group>& groups = cg.groups;
    w.grouping.groupOf.assign(members, -1);
    for (std::size_t i = 0, end; i < w.rows.size(); i = end) {
        end = manifoldEnd(w.rows, i);
        const Joins kind = joins(w, i, end, throughJoints);
        if (kind == Joins::No)
            continue;
        int& group = w.grouping.groupOf[std::size_t(sets.find(memberOf(w, w.rows[i], kind)))];
        if (group < 0) {
            group = int(groups.size());
            groups.push_back({0, 0, 0, kind == Joins::ThroughJoints});
        }
        groups[std::size_t(group)].faces += 1;
        groups[std::size_t(group)].points += int(end - i);
    }
}

// Marks as light the bodies of a set of free bodies (see joinGroups) at least heavyOnLight times
// lighter than its heaviest body, so that all their contacts join it: a box between the floor and
// a box of its own weight under a heavy one passes the heavy one's load to the floor, and its
// floor swept with its own mass would pass it slowly. Returns whether a body was marked.
bool markLightInSets(World& w)
{
    const auto& sb = w.solverBodies;
    std::vector<char>& light = w.grouping.light;
    kyn::detail::DisjointSets sets{w.grouping.parent};
    std::vector<double>& heaviest = w.grouping.heaviest;  // by set root: the smallest inverse mass
    heaviest.assign(sb.size(), std::numeric_limits<double>::infinity());
    for (std::size_t b = 0; b < sb.size(); ++b)
        if (w.kinds[b].dynamic()) {
            double& h = heaviest[std::size_t(sets.find(int(b)))];
            h = std::min(h, sb[b].invMass);
        }
    bool marked = false;
    for (std::size_t b = 0; b < sb.size(); ++b)
        if (w.kinds[b].dynamic() && !light[b] && sb[b].invMass >= heavyOnLight * heaviest[std::size_t(sets.find(int(b)))]) {
            light[b] = 1;
            marked = true;
        }
    return marked;
}

// The groups numbered again without those through the joints of one manifold (its own block
// solves it), and each group's faces laid out together; each row learns its group.
void layOutGroups(World& w, bool throughJoints)
{
    ContactGroups& cg = w.contactGroups;
    std::vector<ContactGroups::Group>& groups = cg.groups;
    std::vector<int>& kept = w.grouping.kept;
    kept.assign(groups.size(), -1);
    int faces = 0, count = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].throughJoints && groups[g].faces < 2)
            continue;
        const int first = faces;
        faces += groups[g].faces;
        kept[g] = count;
        groups[std::size_t(count++)] = {first, 0, 0, groups[g].throughJoints};
    }
    groups.resize(std::size_t(count));
    cg.faces.resize(std::size_t(faces));
    kyn::detail::DisjointSets sets{w.grouping.parent};
    for (std::size_t i = 0, end; i < w.rows.size(); i = end) {
        end = manifoldEnd(w.rows, i);
        const Joins kind = joins(w, i, end, throughJoints);
        if (kind == Joins::No)
            continue;
        const int group = kept[std::size_t(w.grouping.groupOf[std::size_t(sets.find(memberOf(w, w.rows[i], kind)))])];
        if (group < 0)
            continue;
        ContactGroups::Group& g = groups[std::size_t(group)];
        cg.faces[std::size_t(g.firstFace + g.faces++)] = {int(i), int(end - i)};
        g.points += int(end - i);
        for (std::size_t k = i; k < end; ++k)
            w.rows[k].group = group;
    }
}

// Marks the groups of free bodies that leave out a contact of a body of theirs: rows outside the
// group move its bodies, so a solve that changes nothing does not leave it settled (see
// sweepGroup).
void markOpenGroups(World& w)
{
    const std::size_t count = w.contactGroups.groups.size();
    std::vector<int>& groupOf = w.grouping.bodyGroup;
    groupOf.assign(w.solverBodies.size(), -1);
    for (const ContactRow& r : w.rows)
        if (r.group >= 0 && !w.contactGroups.groups[std::size_t(r.group)].throughJoints)
            for (const int body : {r.a, r.b})
                if (w.kinds[std::size_t(body)].dynamic())
                    groupOf[std::size_t(body)] = r.group;
    std::vector<char>& open = w.grouping.open;
    open.assign(count, 0);
    for (const ContactRow& r : w.rows)
        if (r.group < 0)
            for (const int body : {r.a, r.b})
                if (const int g = groupOf[std::size_t(body)]; g >= 0)
                    open[std::size_t(g)] = 1;
}

// The matrix of a group's rows, `stride` a point (its normal row, then with 3 its two friction
// rows), plus the normal rows' sigma. That of free bodies is symmetric: its upper triangle is
// worked out and copied onto the lower one. Through the joints each entry is worked out from the
// joints' answers.
void fillMatrix(World& w, ContactGroups::Square& matrix, const std::vector<ContactRow*>& rows, int stride)
{
    const auto direction = [](const ContactRow& r, int k) -> const Direction& {
        return k == 0 ? r.n : k == 1 ? r.t1 : r.t2;
    };
    const int m = stride * int(rows.size());
    const bool symmetric = !rows.front()->throughJoints();
    std::uint64_t work = 0;
    for (int r = 0; r < m; ++r) {
        const ContactRow& rr = *rows[std::size_t(r / stride)];
        const Direction& dr = direction(rr, r % stride);
        for (int c = symmetric ? r : 0; c < m; ++c) {
            const ContactRow& rc = *rows[std::size_t(c / stride)];
            if (rc.throughJoints()) {
                matrix[r][c] = responseThroughJoints(dr, rr.a, rr.b, w.contactAnswers[std::size_t(rc.joints + c % stride)]);
                work += rowWork;
            } else {
                matrix[r][c] = coupling(w, dr, rr.a, rr.b, direction(rc, c % stride), rc.a, rc.b, work);
            }
            if (symmetric)
                matrix[c][r] = matrix[r][c];
        }
        if (r % stride == 0)
            matrix[r][r] += rr.sigma;
    }
    countWork(w, work);
}

// Group g's matrices: that of its normal rows, and where the group has at most wholePoints points
// that of all its rows. Each is swept at its first solve, on the rows that solve holds fixed (a
// group of whole blocks may never solve its normal rows' block alone).
void prepareGroupBlock(World& w, std::size_t g)
{
    GroupBlock& block = w.contactGroups.blocks[g];
    std::vector<ContactRow*>& rows = block.rows;
    const int n = groupRows(w, w.contactGroups.groups[g], rows);
    GroupBlock& normals = w.contactGroups.normals[g];
    normals.matrix.resize(n);
    normals.a.resize(n);
    normals.pivot.resize(std::size_t(n));
    normals.swept.assign(std::size_t(n), 0);
    normals.fixed.assign(std::size_t(n), unswept);
    normals.held.assign(std::size_t(n), 0);
    for (std::vector<double>* list : {&normals.miss, &normals.value, &normals.x, &normals.known})
        list->resize(std::size_t(n));
    block.atFloor.assign(std::size_t(n), 0);
    block.whole = n <= wholePoints;
    block.failed = 0;
    if (!block.whole) {
        fillMatrix(w, normals.matrix, rows, 1);
        normals.changes = n;  // swept afresh at its first solve
        return;
    }
    block.closed = !w.contactGroups.groups[g].throughJoints && !w.grouping.open[g] && w.powerLine.empty();
    block.quiet = false;
    const std::size_t m = 3 * std::size_t(n);
    block.matrix.resize(3 * n);
    block.a.resize(3 * n);
    block.pivot.resize(m);
    block.swept.assign(m, 0);
    block.fixed.assign(m, unswept);
    block.stuck.assign(std::size_t(n), 0);
    block.atBound.assign(std::size_t(n), 0);
    for (std::vector<double>* list : {&block.miss, &block.value, &block.x, &block.kinetic, &block.slide, &block.known})
        list->resize(m);
    block.held.resize(m);
    block.slides.resize(std::size_t(n));
    fillMatrix(w, block.matrix, rows, 3);
    // The normal rows' block is the whole block's on its normal rows.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            normals.matrix[r][c] = block.matrix[3 * r][3 * c];
    countWork(w, std::uint64_t(n) * std::uint64_t(n) / 2);
    normals.changes = n;  // swept afresh at its first solve
    for (int i = 0; i < n; ++i) {
        block.matrix[3 * i + 1][3 * i + 1] *= 1 + frictionGive;
        block.matrix[3 * i + 2][3 * i + 2] *= 1 + frictionGive;
    }
    block.changes = int(m);  // swept afresh at its first solve
}

// Whether a point's friction has no bound at normal impulse `normal` (no load, no adhesion): its
// friction can be none alone, whatever its slip.
bool noFrictionBound(const ContactRow& r, double normal)
{
    double c1 = 1, c2 = 1;
    boundFriction(r, normal, c1, c2);
    return c1 == 0 && c2 == 0;
}

// The change of a point's friction impulse along direction 1 or 2 that brings it within the bound
// of the point's normal row at its lower bound.
double unloadedFriction(const ContactRow& r, int direction)
{
    double c1 = r.p1, c2 = r.p2;
    boundFriction(r, r.lower, c1, c2);
    return direction == 1 ? c1 - r.p1 : c2 - r.p2;
}

// One group's solve in one sweep, by active sets, over the block of all its rows (stride 3: a
// point's normal row, then its two friction rows) or of its normal rows alone (stride 1): its
// rows, what each lacks of its target, and the rows held fixed with the impulse changes they are
// held at; x the impulse changes found. Both start from the normal rows found at their bound at
// the group's last solve, of either block.
struct GroupSolve {
    World& w;
    GroupBlock& block;
    const std::vector<ContactRow*>& rows;
    std::vector<char>& atFloor;
    int stride = 3, n = 0, m = 0;
    std::vector<double>&miss, &value, &x;
    std::vector<char>& fixed;
    // Points sliding at the start of the step, the change of their friction impulses that puts
    // them at the bound against the slide, and their speeds at the start along the friction rows.
    std::vector<char>& slides;
    std::vector<double>&kinetic, &slide;

    GroupSolve(World& world, std::size_t g, bool whole)
        : w(world), block(whole ? world.contactGroups.blocks[g] : world.contactGroups.normals[g]),
          rows(world.contactGroups.blocks[g].rows), atFloor(world.contactGroups.blocks[g].atFloor),
          stride(whole ? 3 : 1), miss(block.miss), value(block.value), x(block.x), fixed(block.held),
          slides(block.slides), kinetic(block.kinetic), slide(block.slide)
    {
        n = int(rows.size());
        m = stride * n;
        std::fill(value.begin(), value.begin() + m, 0.0);
        std::fill(fixed.begin(), fixed.begin() + m, 0);
        const auto& sb = w.solverBodies;
        for (int i = 0; i < n; ++i) {
            const ContactRow& r = *rows[i];
            miss[stride * i] = r.target - r.n.velocity(sb[r.a], sb[r.b]) - r.sigma * r.pn;
        }
        if (whole)
            startFriction();
        for (int k = 0; k < m; k += stride)
            if (atFloor[std::size_t(k / stride)])
                holdNormal(k, true);
        countWork(w, rowWork * std::uint64_t(m));  // the rows' velocities
    }

    // Friction row k's give per unit impulse: the velocity its whole impulse leaves, as a normal
    // row's sigma, so that sweeps that find the same velocities change nothing.
    double give(int k) const { return block.matrix[k][k] * (frictionGive / (1 + frictionGive)); }

    // The friction rows' misses, and the points that slide held at their bound against the slide.
    void startFriction()
    {
        std::fill(slides.begin(), slides.end(), 0);
        std::fill(kinetic.begin(), kinetic.end(), 0.0);
        const auto& sb = w.solverBodies;
        for (int i = 0; i < n; ++i) {
            const ContactRow& r = *rows[i];
            const SolverBody &a = sb[r.a], &b = sb[r.b];
            miss[3 * i + 1] = -r.t1.velocity(a, b) - give(3 * i + 1) * r.p1;
            miss[3 * i + 2] = -r.t2.velocity(a, b) - give(3 * i + 2) * r.p2;
            const double s1 = r.t1.startVelocity(a, b), s2 = r.t2.startVelocity(a, b), speed = std::hypot(s1, s2);
            if (!(speed >= slideSpeed) || block.stuck[std::size_t(i)])
                continue;
            // Against the slide, as far as the bound of the normal impulse found so far lets it.
            const double reach = 2 * std::max(r.mu1, r.mu2) * std::max(0.0, r.pn) / speed;
            double c1 = -s1 * reach, c2 = -s2 * reach;
            boundFriction(r, r.pn, c1, c2);
            slides[i] = fixed[3 * i + 1] = fixed[3 * i + 2] = true;
            slide[3 * i + 1] = s1;
            slide[3 * i + 2] = s2;
            value[3 * i + 1] = kinetic[3 * i + 1] = c1 - r.p1;
            value[3 * i + 2] = kinetic[3 * i + 2] = c2 - r.p2;
        }
        // A point held at its bound at the last solve is held there again, along the friction it
        // has, on the bound of the normal impulse found so far: a resting face whose friction
        // needs its bound would otherwise be let go and held again each sweep, each change of
        // the rows held sweeping the matrix. A point without friction has no direction to be
        // held along, but where its bound is none too (a point of a face whose normal rows the
        // others fix, left at no load) it is held at none, which is all its bound leaves it.
        for (int i = 0; i < n; ++i) {
            ContactRow& r = *rows[i];
            if (!block.atBound[std::size_t(i)] || slides[i] || atFloor[std::size_t(i)] ||
                (r.p1 == 0 && r.p2 == 0 && !noFrictionBound(r, r.pn)))
                continue;
            double c1 = r.p1 * 1e6, c2 = r.p2 * 1e6;
            boundFriction(r, r.pn, c1, c2);
            fixed[3 * i + 1] = fixed[3 * i + 2] = true;
            value[3 * i + 1] = c1 - r.p1;
            value[3 * i + 2] = c2 - r.p2;
        }
    }

    // A normal row held at its lower bound (k, a multiple of the stride) or let go; in the whole
    // block the friction of a point without load is what the bound leaves it (none, but with
    // adhesion).
    void holdNormal(int k, bool hold)
    {
        const ContactRow& r = *rows[k / stride];
        fixed[k] = hold;
        value[k] = hold ? r.lower - r.pn : 0;
        if (stride == 1)
            return;
        const bool sliding = slides[k / 3];
        fixed[k + 1] = fixed[k + 2] = hold || sliding;
        value[k + 1] = hold ? unloadedFriction(r, 1) : kinetic[k + 1];
        value[k + 2] = hold ? unloadedFriction(r, 2) : kinetic[k + 2];
    }

    // The free rows' impulses, the fixed ones at their values; rows that depend on the free ones
    // keep theirs.
    void solveFree()
    {
        if (!std::equal(fixed.begin(), fixed.begin() + m, block.fixed.begin()))
            countWork(w, sweepFree(block, m, fixed.data()));
        countWork(w, std::uint64_t(m) * std::uint64_t(m));
        // What each row's impulse answers for: a swept row its miss, a row held its value.
        std::vector<double>& known = block.known;
        for (int j = 0; j < m; ++j)
            known[std::size_t(j)] = block.swept[std::size_t(j)] ? miss[j] : value[j];
        for (int k = 0; k < m; ++k) {
            x[k] = value[k];
            if (!block.swept[std::size_t(k)])
                continue;
            const double* a = block.a[k];
            double v = 0;
            for (int j = 0; j < m; ++j)
                v -= a[j] * known[std::size_t(j)];
            x[k] = v;
        }
    }

    // The normal row furthest below its bound; else the one at its bound that most wants to push;
    // -1 when every normal row is where it belongs.
    int misplacedNormal() const
    {
        // Rounding is no reason to change the rows held: a row whose impulse falls short of its
        // bound, or a held one whose velocity falls short of its target, by what quietChange of
        // the group's largest normal impulse would change, is where it belongs (else a row the
        // others nearly fix is held and let go in turn, each change sweeping the matrix).
        double impulse = 0;
        for (int k = 0; k < m; k += stride)
            impulse = std::max({impulse, std::abs(rows[k / stride]->pn), std::abs(x[k])});
        const double slack = quietChange * impulse;
        int worst = -1;
        double most = -slack;
        for (int k = 0; k < m; k += stride) {
            const ContactRow& r = *rows[k / stride];
            if (block.swept[std::size_t(k)] && x[k] - (r.lower - r.pn) < most) {
                most = x[k] - (r.lower - r.pn);
                worst = k;
            }
        }
        if (worst < 0) {
            most = 0;
            for (int k = 0; k < m; k += stride)
                if (fixed[k]) {
                    countWork(w, std::uint64_t(m));
                    double residual = -miss[k];
                    const double* a = block.matrix[k];
                    for (int j = 0; j < m; ++j)
                        residual += a[j] * x[j];
                    if (residual < most * (1 + 1e-9) - std::max(1e-14, slack * a[k])) {
                        most = residual;
                        worst = k;
                    }
                }
        }
        return worst;
    }

    // Whether the rows lack of their targets what they did at the group's last solve, that was
    // quiet, to within what would change an impulse by quietChange of the largest: that solve's
    // answer holds again, and the rows are left as they are.
    bool missesAsWhenQuiet() const
    {
        if (!block.quiet)
            return false;
        const double within = quietChange * block.quietImpulse;
        for (int k = 0; k < m; ++k)
            if (!(std::abs(miss[k] - block.quietMiss[std::size_t(k)]) <= within * block.matrix[k][k]))
                return false;
        return true;
    }

    // Whether every normal row is where it belongs after tries (at most) of holding or letting go
    // one of them.
    bool solveNormals(int tries)
    {
        for (int attempt = 0; attempt < tries; ++attempt) {
            solveFree();
            const int worst = misplacedNormal();
            if (worst < 0)
                return true;
            holdNormal(worst, !fixed[worst]);
        }
        return false;
    }

    // Whether every point that slides goes on sliding the way it did: a point whose friction would
    // turn its slide back (a light block under a heavy load, whose friction stops it within the
    // step) sticks for the rest of the step, and the rows are solved again.
    bool slidesOn()
    {
        bool on = true;
        for (int k = 1; k < m; k += 3) {
            if (!slides[k / 3])
                continue;
            countWork(w, 2 * std::uint64_t(m));
            double along = 0;
            for (int d = 0; d < 2; ++d) {
                double v = -miss[k + d];
                for (int j = 0; j < m; ++j)
                    v += block.matrix[k + d][j] * x[j];
                along += v * slide[k + d];
            }
            if (along >= 0)
                continue;
            on = false;
            slides[k / 3] = false;
            block.stuck[std::size_t(k / 3)] = true;
            if (!fixed[k - 1])
                fixed[k] = fixed[k + 1] = false;
        }
        return on;
    }

    // Whether every point held at its friction bound slides against its friction: one held there
    // from the last solve whose friction would push it the way it slips (or hold it still), and
    // one this solve put there (see frictionWithin) that slips with its friction faster than a
    // point that sticks, is let go, and the rows are solved again. Held on the bound the stick
    // pointed at, a point's friction would never be checked against the slip it is left with: a
    // light box squeezed between two heavy ones would take friction from both faces that spins it
    // the way it slips, and the group's sweeps pass energy back and forth without bound. A point
    // held at no friction whose bound is none at the normal impulse found is kept: its friction
    // pushes no slip, and let go, it would be held at none again by frictionWithin (each sweep of
    // the step taking both changes and their solves, and the tries of its whole block running
    // out).
    bool heldAgainstSlip()
    {
        bool against = true;
        for (int k = 1; k < m; k += 3) {
            const int i = k / 3;
            if (!fixed[k] || slides[i] || fixed[k - 1])
                continue;
            const ContactRow& r = *rows[i];
            if (r.p1 + x[k] == 0 && r.p2 + x[k + 1] == 0 && noFrictionBound(r, r.pn + x[k - 1]))
                continue;
            countWork(w, 2 * std::uint64_t(m));
            double along = 0, v[2];
            for (int d = 0; d < 2; ++d) {
                v[d] = -miss[k + d];
                const double* a = block.matrix[k + d];
                for (int j = 0; j < m; ++j)
                    v[d] += a[j] * x[j];
                along += v[d] * ((d == 0 ? r.p1 : r.p2) + x[k + d]);
            }
            if (along < 0 || (!block.atBound[std::size_t(i)] && std::hypot(v[0], v[1]) < stickSpeed))
                continue;
            against = false;
            block.atBound[std::size_t(i)] = false;
            fixed[k] = fixed[k + 1] = false;
            value[k] = value[k + 1] = 0;
        }
        return against;
    }

    // Whether the friction found lies within its bound at every point that sticks: x is then the
    // solution. Where a point would need more, it is held at the bound the solve points at, and
    // the others are solved again. (A point that slides has its friction against the slide.)
    bool frictionWithin()
    {
        bool within = true;
        for (int k = 1; k < m; k += 3) {
            if (fixed[k])
                continue;
            const ContactRow& r = *rows[k / 3];
            double c1 = r.p1 + x[k], c2 = r.p2 + x[k + 1];
            const double free1 = c1, free2 = c2;
            boundFriction(r, r.pn + x[k - 1], c1, c2);
            if (c1 == free1 && c2 == free2)
                continue;
            within = false;
            fixed[k] = fixed[k + 1] = true;
            value[k] = c1 - r.p1;
            value[k + 1] = c2 - r.p2;
        }
        return within;
    }

    // The impulse changes found applied, and the normal rows at their bound kept for the next
    // solve.
    void apply()
    {
        countWork(w, rowWork * std::uint64_t(m));  // the impulses
        auto& sb = w.solverBodies;
        for (int i = 0; i < n; ++i) {
            ContactRow& r = *rows[i];
            double* change = &x[std::size_t(stride * i)];
            if (r.throughJoints()) {
                for (int k = 0; k < stride; ++k)
                    applyThroughJoints(w, w.contactAnswers[std::size_t(r.joints + k)], change[k]);
            } else {
                SolverBody &a = sb[r.a], &b = sb[r.b];
                r.n.apply(a, b, change[0]);
                if (stride == 3) {
                    r.t1.apply(a, b, change[1]);
                    r.t2.apply(a, b, change[2]);
                }
            }
            r.pn += change[0];
            if (stride == 3) {
                r.p1 += change[1];
                r.p2 += change[2];
            }
            atFloor[std::size_t(i)] = fixed[std::size_t(stride * i)];
            if (stride == 3)
                block.atBound[std::size_t(i)] = fixed[3 * i + 1] && !fixed[3 * i] && !slides[i];
        }
        if (stride == 3) {
            double change = 0, impulse = 0;
            for (int i = 0; i < n; ++i) {
                const ContactRow& r = *rows[i];
                impulse = std::max({impulse, std::abs(r.pn), std::abs(r.p1), std::abs(r.p2)});
            }
            for (int k = 0; k < m; ++k)
                change = std::max(change, std::abs(x[k]));
            block.quiet = change <= quietChange * impulse;
            if (block.quiet) {
                block.quietMiss.assign(miss.begin(), miss.begin() + m);
                block.quietImpulse = impulse;
            }
        }
    }
};

// One sweep over group g's normal rows solved together (the same active sets as a whole group's,
// without friction rows), then its points' friction rows one by one when withFriction.
bool sweepNormals(World& w, std::size_t g, bool withFriction)
{
    GroupSolve s(w, g, false);
    if (!s.solveNormals(2 * s.n + 2))
        return false;
    s.apply();
    if (withFriction) {
        countWork(w, 4 * rowWork * s.rows.size());
        for (ContactRow* r : s.rows)
            sweepFrictionRows(w, *r);
    }
    return true;
}

}  // namespace

double responseThroughJoints(const Direction& d, int a, int b, const JointAnswer& answer)
{
    double value = 0;
    for (const JointAnswer::Moved& m : answer.moved) {
        if (m.body == a)
            value += d.d.dot(m.v) + d.angA.dot(m.w);
        if (m.body == b)
            value -= d.d.dot(m.v) + d.angB.dot(m.w);
    }
    return value;
}

void prepareContactGroups(World& w)
{
    ContactGroups& cg = w.contactGroups;
    cg.faces.clear();
    cg.groups.clear();
    if (w.rows.empty())  // no contacts (a robot's steps, mostly): nothing to mark
        return;
    const bool light = markLightBodies(w);
    const bool throughJoints = w.direct.size() > 0 && std::any_of(w.rows.begin(), w.rows.end(), [](const ContactRow& r) {
                                   return r.throughJoints();
                               });
    if (!light && !throughJoints)
        return;
    joinGroups(w, throughJoints);
    while (markLightInSets(w)) {
        cg.groups.clear();
        joinGroups(w, throughJoints);
    }
    layOutGroups(w, throughJoints);
    cg.blocks.resize(cg.groups.size());
    cg.normals.resize(cg.groups.size());
    markOpenGroups(w);
    for (std::size_t g = 0; g < cg.groups.size(); ++g)
        prepareGroupBlock(w, g);
}

// One sweep over contact group g: its normal and friction rows solved together, a small mixed
// complementarity problem solved by active sets. A normal row at its lower bound is held there
// while the others would have it pull, and let go once it would push (as the block of one face
// does); the friction of a point without load is what its bound leaves it. A point that slides at
// the start of the step (faster than slideSpeed) has its friction held at its bound against that
// slide, Coulomb's, the bound of the normal impulse the last sweep found; a point that sticks and
// whose friction the solve puts beyond its bound (the normal impulse found bounding it) is held
// at the bound the solve points at, and the others are solved again. Rows held fixed change the
// free rows' sweep of the matrix. Sliding is told at the start of the step, not by the speed in
// the sweep (which holds the step's pull of gravity): so told, a light block under a heavy plate
// on a slope would slide where it should stick.
bool sweepGroup(World& w, std::size_t g, bool withFriction)
{
    if (const GroupBlock& block = w.contactGroups.blocks[g]; block.whole && block.closed && block.quiet)
        return true;
    if (w.contactGroups.blocks[g].whole) {
        GroupSolve s(w, g, true);
        // A group with rows outside it may be left as it is too, where those rows left its
        // bodies' velocities as its last, quiet, solve did.
        if (s.missesAsWhenQuiet())
            return true;
        bool solved = false;
        for (int attempt = 0; attempt < std::min(wholeTries, 2 * s.m + 2) && !solved; ++attempt) {
            s.solveFree();
            if (const int worst = s.misplacedNormal(); worst >= 0) {
                s.holdNormal(worst, !s.fixed[worst]);
                continue;
            }
            solved = s.slidesOn() && s.heldAgainstSlip() && s.frictionWithin();
        }
        if (solved) {
            w.contactGroups.blocks[g].failed = 0;
            s.apply();
            return true;
        }
    }
    GroupBlock& block = w.contactGroups.blocks[g];
    block.quiet = false;  // swept by its normal rows: its change is not measured
    // Two sweeps in a row whose tries went round without finding the active sets: the later
    // sweeps of the step would go round them again, each try sweeping the matrix anew; its normal
    // rows' block solves the group for the rest of the step.
    if (block.whole && ++block.failed >= 2)
        block.whole = false;
    return sweepNormals(w, g, withFriction);
}

}  // namespace kynSDK::dynamics
