-- 变量与循环: 用 for 循环累加 1 到 10, 再用 while 循环倒数
local sum = 0
for i = 1, 10 do
    sum = sum + i
end
print("1 到 10 的和: " .. sum)

local n = 3
while n > 0 do
    print("倒数 " .. n)
    n = n - 1
end
