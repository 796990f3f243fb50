-- 点击与等待: 取屏幕大小, 点击屏幕中央三次, 每次之间等待一秒
local w, h = getscreensize()
for i = 1, 3 do
    tap(w / 2, h / 2)
    toast("第 " .. i .. " 次点击")
    sleep(1000)
end
