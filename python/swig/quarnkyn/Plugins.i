// Contexts of the language runtime with the standard bundles and import plug-ins registered on
// them, and the import plug-ins themselves: a robot description (URDF) and a scene file of the
// layer, each turned into model source text by parseWithPlugin.

%{
#include "quarn/core/Plugin.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/urdf/UrdfPlugin.h"
#include "quarnkyn/KynPlugin.h"
%}

%shared_ptr(Quarn::Plugin)
%shared_ptr(Quarn::Plugins::Urdf::UrdfPlugin)
%shared_ptr(QuarnKyn::KynPlugin)

namespace Quarn {
%nodefaultctor Plugin;
class Plugin {
public:
    virtual ~Plugin();
    virtual bool keyShouldBeSource();
};
}  // namespace Quarn

namespace Quarn::Plugins::Urdf {
class UrdfPlugin : public Quarn::Plugin {
public:
    UrdfPlugin();
};
}  // namespace Quarn::Plugins::Urdf

namespace QuarnKyn {
class KynPlugin : public Quarn::Plugin {
public:
    explicit KynPlugin(std::shared_ptr<QuarnKyn::KynCache> cache);
    const std::shared_ptr<QuarnKyn::KynCache>& getCache() const;
};
}  // namespace QuarnKyn

namespace Quarn::Core::Api {
%nodefaultctor QuarnContext;
class QuarnContext {
public:
    ~QuarnContext();
};
}  // namespace Quarn::Core::Api

// A context over a bundle path list as the load functions take it (":"-separated, each entry
// made absolute and canonical; one that names nothing raises).
%extend Quarn::Core::Api::QuarnContext {
    QuarnContext(const std::string& bundle_paths) {
        return new Quarn::Core::Api::QuarnContext(QuarnKyn::resolve_bundle_paths(bundle_paths));
    }
}

namespace QuarnKyn {
std::string parseWithPlugin(std::shared_ptr<Quarn::Plugin> plugin, const std::string& key);
void register_bundles(Quarn::Core::Api::QuarnContext& quarn_ctx);
// Without a cache, or with one (None too).
void register_plugins(Quarn::Core::Api::QuarnContext& quarn_ctx);
void register_plugins(Quarn::Core::Api::QuarnContext& quarn_ctx, std::shared_ptr<QuarnKyn::KynCache> cache);
}  // namespace QuarnKyn
