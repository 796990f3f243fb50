-- strtool: small text helpers offered as a sample plug-in.

-- Splits text at every occurrence of sep (default ",") and returns the pieces in order.
-- Empty pieces are kept, so "a,,b" gives three pieces.
function splitstr(text, sep)
    sep = sep or ","
    local list = {}
    if sep == "" then
        list[1] = text
        return list
    end
    local start = 1
    while true do
        local i, j = string.find(text, sep, start, true)
        if not i then
            list[#list + 1] = string.sub(text, start)
            return list
        end
        list[#list + 1] = string.sub(text, start, i - 1)
        start = j + 1
    end
end

-- Returns text without leading and trailing white space.
function trimstr(text)
    return (string.gsub(text, "^%s*(.-)%s*$", "%1"))
end
