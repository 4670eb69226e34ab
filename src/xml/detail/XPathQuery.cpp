/*
 * Runs an XPath expression through libxml2 and returns the matched nodes as raw pointers into the
 * document. The context and the result object sit in unique_ptrs whose deleters are the library's
 * free functions, so every exit, a throw included, releases them. Errors the library reports while
 * compiling or evaluating are collected into a local string through the context's error callback
 * and raised as xml::Error.
 */
#include "xml/detail/XPathQuery.h"

#include "xml/XmlError.h"
#include "xml/detail/Library.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <memory>
#include <string>

namespace xml::detail {
namespace {

struct ContextDeleter { void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); } };
struct ObjectDeleter { void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); } };

// Keeps only the first message reported during one evaluation; later ones are dropped.
void CollectError(void* sink, xmlError* error)
{
    auto* text = static_cast<std::string*>(sink);
    if (text->empty())
        *text = DescribeError(error);
}

} // namespace

std::vector<_xmlNode*> EvaluateXPath(_xmlDoc* doc, _xmlNode* context, std::string_view xpath,
                                     const Variables& variables, std::size_t limit)
{
    EnsureInitialised();
    std::vector<_xmlNode*> result;
    if (doc == nullptr)
        return result;

    std::unique_ptr<xmlXPathContext, ContextDeleter> ctx(xmlXPathNewContext(doc));
    if (!ctx)
        throw Error("cannot create an XPath context", static_cast<std::int32_t>(0x8007000Eu));
    std::string errorText;
    ctx->error = CollectError;
    ctx->userData = &errorText;
    // With no context node the document node is used, so relative paths start at the top of the
    // document.
    ctx->node = context != nullptr ? context : reinterpret_cast<xmlNode*>(doc);

    for (const auto& [name, value] : variables) {
        // Copies give the library NUL-terminated strings, which a string_view need not be.
        std::string key(name);
        std::string text(value);
        // The context takes ownership of the value object.
        xmlXPathRegisterVariable(ctx.get(), BAD_CAST key.c_str(), xmlXPathNewString(BAD_CAST text.c_str()));
    }

    std::string expression(xpath);
    std::unique_ptr<xmlXPathObject, ObjectDeleter> found(xmlXPathEvalExpression(BAD_CAST expression.c_str(), ctx.get()));
    // Some errors (an unbound variable) still yield a result object.
    if (!found || !errorText.empty())
        throw Error("invalid XPath expression '" + expression + "': " + (errorText.empty() ? "evaluation failed" : errorText));
    if (found->type != XPATH_NODESET || found->nodesetval == nullptr)
        return result;

    const int count = found->nodesetval->nodeNr;
    // Example: limit 3 with 10 matches gives 3, and limit 0 or 20 gives all 10. Skipped namespace
    // entries do not count toward `wanted`, so fewer may come back.
    std::size_t wanted = limit == 0 ? static_cast<std::size_t>(count) : std::min<std::size_t>(limit, static_cast<std::size_t>(count));
    result.reserve(wanted);
    for (int i = 0; i < count && result.size() < wanted; ++i) {
        xmlNode* node = found->nodesetval->nodeTab[i];
        // Namespace entries are not real nodes in libxml2; they cannot be handed out.
        if (node->type != XML_NAMESPACE_DECL)
            result.push_back(node);
    }
    return result;
}

} // namespace xml::detail
