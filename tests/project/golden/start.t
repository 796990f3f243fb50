function floatwinrun()
-- 浮动窗口运行按钮执行的事件,如果不需要可去掉
    messagebox("你好世界")
end