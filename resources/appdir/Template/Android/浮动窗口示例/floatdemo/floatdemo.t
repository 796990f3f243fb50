-- 浮动窗口示例: 点击浮动窗口的运行按钮后, 按设置页选择的次数输出问候
count = 3

function greet(n)
    for i = 1, n do
        print("你好世界 " .. i)
    end
end

function floatwinrun()
-- 浮动窗口运行按钮执行的事件,如果不需要可去掉
    greet(count)
end