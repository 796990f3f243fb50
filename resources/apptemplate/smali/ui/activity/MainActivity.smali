.class public Lui/activity/MainActivity;
.super Landroid/app/Activity;
.source "MainActivity.java"

.field private host:Lapp/dev/ScriptHost;

.method public constructor <init>()V
    .registers 2
    invoke-direct {p0}, Landroid/app/Activity;-><init>()V
    new-instance v0, Lapp/dev/ScriptHost;
    invoke-direct {v0}, Lapp/dev/ScriptHost;-><init>()V
    iput-object v0, p0, Lui/activity/MainActivity;->host:Lapp/dev/ScriptHost;
    return-void
.end method
