// Loading a model into a simulation: the load functions, their Result, and model text evaluated
// without mapping. Arguments are positional only; a bundle path list is one string of
// directories separated by ":". Set-up errors (a bundle path that does not exist, an empty one, a
// log level outside the seven) raise RuntimeError with the message of the layer below; errors in
// the model, a model file that does not exist or cannot be read among them (30009), are in
// Result.errors() and printed on standard output, one line each in list order, bold red only
// when standard output is a terminal.

namespace QuarnKyn {

class Result {
public:
    Result(kynSDK::Assembly* assembly, std::shared_ptr<Quarn::Core::Object> quarn_object,
           std::vector<std::shared_ptr<Quarn::Error>> errors, std::shared_ptr<QuarnKyn::QuarnToKynMapper> quarn_to_kyn_mapper);
    kynSDK::Assembly* assembly() const;
    std::shared_ptr<Quarn::Core::Object> quarn_object() const;
    std::vector<std::shared_ptr<Quarn::Error>> errors() const;
    std::shared_ptr<QuarnKyn::QuarnToKynMapper> quarn_to_kyn_mapper() const;
};

QuarnKyn::Result load_quarn_file(kynSDK::Simulation* simulation, const std::string& quarn_file,
                                 const std::string& bundle_paths, const std::string& modelname = "",
                                 const std::string& debug_tnc_path = "");
QuarnKyn::Result load_quarn_string(kynSDK::Simulation* simulation, const std::string& source,
                                   const std::string& bundle_paths, const std::string& modelname = "",
                                   const std::string& debug_tnc_path = "");
bool validate_quarnfile(kynSDK::Simulation* simulation, const std::string& quarn_file, const std::string& bundle_paths,
                        const std::string& modelname = "", const std::string& debug_tnc_path = "");
void set_log_level(const std::string& log_level_name);
// The log goes to standard error from now on (it starts on standard output).
void log_to_stderr();

}  // namespace QuarnKyn

// What parse_and_evaluate_string gives: the evaluated root object (None when nothing could be
// evaluated) and the errors.
%{
namespace QuarnKyn {
using ParsedModel = std::pair<std::shared_ptr<Quarn::Core::Object>, Quarn::Errors>;
}
%}
namespace QuarnKyn {
%nodefaultctor ParsedModel;
class ParsedModel {};
QuarnKyn::ParsedModel parse_and_evaluate_string(const std::string& bundle_paths, const std::string& source,
                                                const std::string& modelname);
}  // namespace QuarnKyn
%extend QuarnKyn::ParsedModel {
    std::shared_ptr<Quarn::Core::Object> quarn_object() const { return $self->first; }
    std::vector<std::shared_ptr<Quarn::Error>> errors() const { return $self->second; }
}
