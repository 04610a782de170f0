#include "app/services/EmbeddedResources.h"
#include "BinaryData.h"

#include <cstring>

unsigned int embeddedResourceHash (const char* identifier)
{
    unsigned int h = 0;
    for (auto* p = identifier; *p != 0; ++p)
        h = h * 31u + static_cast<unsigned int> (static_cast<signed char> (*p));
    return h;
}

const char* lookupEmbeddedResource (const char* identifier, int& size)
{
    size = 0;
    if (identifier == nullptr || *identifier == 0)
        return nullptr;

    const auto h = embeddedResourceHash (identifier);
    for (int i = 0; i < BinaryData::entryCount; ++i)
    {
        const auto& e = BinaryData::entries[i];
        // the hash selects; the text is compared too, so that an unknown identifier sharing
        // a hash with a resource never gets that resource
        if (embeddedResourceHash (e.identifier) == h && std::strcmp (e.identifier, identifier) == 0)
        {
            size = *e.size;
            return e.data;
        }
    }
    return nullptr;
}
