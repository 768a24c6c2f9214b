/*
 * Builds materials and the contact materials that join two of them, and keeps both in a manager's
 * lists. A contact material derives its stiffness from its two materials on construction and
 * stores friction and tangential restitution per direction. The manager looks contact materials up
 * by their pair in either order; adding one for a listed pair replaces the earlier one.
 */
#include "kyn/Material.h"

#include "ListUtil.h"

namespace kyn {

Material::Material(const Name& name, const Material* base) : Object(name)
{
    if (base)
        bulk_ = *base->getBulkMaterial();
}

namespace {
double youngsModulusOf(const Material* m) { return m ? m->getBulkMaterial()->getYoungsModulus() : BulkMaterial().getYoungsModulus(); }
}  // namespace

ContactMaterial::ContactMaterial(Material* m1, Material* m2) : m1_(m1), m2_(m2)
{
    // Two elastic bodies in contact act as springs in series.
    double e1 = youngsModulusOf(m1), e2 = youngsModulusOf(m2);
    // Moduli of 1e9 and 3e9 give 7.5e8. A null material counts with the default modulus. If either
    // modulus is not above zero the quotient is not used, and the result is that of two default
    // materials, half the default.
    youngsModulus_ = e1 > 0 && e2 > 0 ? e1 * e2 / (e1 + e2) : BulkMaterial().getYoungsModulus() / 2;
}

namespace {
// Values kept per friction direction: 0 primary, 1 secondary, 2 both.
void setPerDirection(double (&values)[2], double v, int direction)
{
    if (direction == ContactMaterial::PRIMARY_DIRECTION || direction == ContactMaterial::BOTH_PRIMARY_AND_SECONDARY)
        values[0] = v;
    if (direction == ContactMaterial::SECONDARY_DIRECTION || direction == ContactMaterial::BOTH_PRIMARY_AND_SECONDARY)
        values[1] = v;
}
double getPerDirection(const double (&values)[2], int direction)
{
    // Any direction but the secondary one, BOTH_PRIMARY_AND_SECONDARY included, reads the primary
    // value.
    return direction == ContactMaterial::SECONDARY_DIRECTION ? values[1] : values[0];
}
}  // namespace

void ContactMaterial::setFrictionCoefficient(double mu, int direction) { setPerDirection(friction_, mu, direction); }
double ContactMaterial::getFrictionCoefficient(int direction) const { return getPerDirection(friction_, direction); }
void ContactMaterial::setTangentialRestitution(double e, int direction)
{
    setPerDirection(tangentialRestitution_, e, direction);
}
double ContactMaterial::getTangentialRestitution(int direction) const
{
    return getPerDirection(tangentialRestitution_, direction);
}

}  // namespace kyn

namespace kynSDK {

MaterialManager::MaterialManager() : default_(new kyn::Material("DefaultMaterial")) {}

using kyn::detail::eraseFrom;
using kyn::detail::holds;

bool MaterialManager::add(kyn::Material* material)
{
    if (!material || holds(materials_, material))
        return false;
    materials_.push_back(material);
    return true;
}

bool MaterialManager::add(kyn::ContactMaterial* cm)
{
    if (!cm || holds(contactMaterials_, cm))
        return false;
    // The older one must go: lookup returns the first match in the list, so it would hide the new
    // one.
    if (kyn::ContactMaterial* old = getContactMaterial(cm->getMaterial1(), cm->getMaterial2()))
        eraseFrom(contactMaterials_, old);
    contactMaterials_.push_back(cm);
    return true;
}

bool MaterialManager::remove(kyn::Material* material) { return eraseFrom(materials_, material); }
bool MaterialManager::remove(kyn::ContactMaterial* cm) { return eraseFrom(contactMaterials_, cm); }

// Adding refuses the same object, not the same name; of two with one name, the earlier is found.
kyn::Material* MaterialManager::getMaterial(const kyn::Name& name) const { return kyn::detail::findByName(materials_, name); }

kyn::ContactMaterial* MaterialManager::getContactMaterial(const kyn::Material* a, const kyn::Material* b) const
{
    for (const auto& cm : contactMaterials_)
        if ((cm->getMaterial1() == a && cm->getMaterial2() == b) || (cm->getMaterial1() == b && cm->getMaterial2() == a))
            return cm.get();
    return nullptr;
}

kyn::ContactMaterial* MaterialManager::getOrCreateContactMaterial(kyn::Material* a, kyn::Material* b)
{
    if (kyn::ContactMaterial* cm = getContactMaterial(a, b))
        return cm;
    // The list's own reference keeps the returned pointer valid once this local one is gone.
    kyn::ref_ptr<kyn::ContactMaterial> cm = kyn::make_ref<kyn::ContactMaterial>(a, b);
    contactMaterials_.push_back(cm);
    return cm.get();
}

}  // namespace kynSDK
